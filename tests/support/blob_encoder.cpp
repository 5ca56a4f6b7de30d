/*
 * Builds token blobs for the tests byte by byte from the field values alone. The layout is a "{",
 * fixed big-endian fields and two 20-byte keys, six length-prefixed strings, a two-byte icon
 * length with the icon, the App URL, an optional suite, any tail bytes, and a closing "}".
 * AppUrlEndOffset and LengthFieldOffsets walk the same layout to find the bytes that tests cut or
 * overwrite. Blobs are wrapped as descriptor files by RC4 under a raw key or under the MD5 of a
 * code. The seed-corpus builders and ExpectCommittedCorpus keep the fuzz corpora on disk equal to
 * what these functions produce.
 */
#include "support/blob_encoder.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

#include "support/temp_dir.h"

namespace zentrova::test {
namespace {

// Writes the low size bytes of value, most significant first, and drops higher bits; e.g. 0x00B4
// with size 2 gives 0x00 then 0xB4.
void PutBigEndian(Bytes& out, uint32_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// Writes one length byte and then the raw bytes. Over 255 bytes it throws, because the length must
// fit one byte; the tests' longest field (capacity 131 plus one) still encodes.
void PutString(Bytes& out, std::string_view text) {
    if (text.size() > 255) {
        throw std::invalid_argument("blob string longer than 255 bytes");
    }
    out.push_back(static_cast<uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Element i is start + step*i wrapped to a byte; e.g. start 0xE0 and step 7 give 0xE0, 0xE7, 0xEE,
// 0xF5, 0xFC, then 0x03.
std::array<uint8_t, 20> Pattern(uint8_t start, uint8_t step) {
    std::array<uint8_t, 20> bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(start + step * i);
    }
    return bytes;
}

// Fixed fields and the six strings up to (not including) the icon length.
void PutHead(Bytes& out, const BlobFields& f) {
    // Offsets: brace 0, leadingByte 1, tokenType 2, counter 3-6, timer 7-8, sleep 9-10, digits 11,
    // flags 12, syncSize 13, expiry 14-17, user key 18-37, host key 38-57. This puts the first
    // string length at 58, where LengthFieldOffsets starts.
    out.push_back('{');
    out.push_back(f.leadingByte);
    out.push_back(f.tokenType);
    PutBigEndian(out, f.counter, 4);
    PutBigEndian(out, f.timer, 2);
    PutBigEndian(out, f.sleep, 2);
    out.push_back(f.digits);
    out.push_back(f.flags);
    out.push_back(f.syncSize);
    PutBigEndian(out, f.expiryDate, 4);
    out.insert(out.end(), f.userKey.begin(), f.userKey.end());
    out.insert(out.end(), f.hostKey.begin(), f.hostKey.end());
    // This order must match the loop in LengthFieldOffsets, or the offsets given to the tests
    // point at the wrong length bytes.
    for (const std::string* text :
         {&f.serialNumber, &f.serviceUrl, &f.tokenName, &f.userName, &f.appName, &f.appId}) {
        PutString(out, *text);
    }
}

}  // namespace

// A 2x2, 24-bit uncompressed bitmap: the 14-byte file header and 40-byte info header put the
// pixels at 54, and two 6-byte rows padded to 8 make 16 pixel bytes, so 54 + 16 = 70 is the file
// size written in the header.
Bytes SampleIconBitmap() {
    // Bitmap files are little-endian.
    auto put = [](Bytes& out, uint32_t value, int size) {
        for (int i = 0; i < size; ++i) {
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    };
    Bytes bmp = Text("BM");
    put(bmp, 70, 4);  // file size
    put(bmp, 0, 4);
    put(bmp, 54, 4);  // offset of the pixels
    put(bmp, 40, 4);  // info header size
    put(bmp, 2, 4);   // width
    put(bmp, 2, 4);   // height
    put(bmp, 1, 2);   // planes
    put(bmp, 24, 2);  // bits per pixel
    put(bmp, 0, 4);   // no compression
    put(bmp, 16, 4);  // pixel bytes
    put(bmp, 2835, 4);
    put(bmp, 2835, 4);
    put(bmp, 0, 4);
    put(bmp, 0, 4);
    // Two rows of two pixels (blue-green-red), each row padded to 4 bytes.
    const uint8_t pixels[16] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,
                                0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0, 0};
    bmp.insert(bmp.end(), std::begin(pixels), std::end(pixels));
    return bmp;
}

// The counter, sleep and expiry values are written with four or two different bytes each, so a
// swapped or shifted field changes the decoded number. Flags 0x07 sets all three bits that the
// decoder masks out.
BlobFields SampleBlobFields() {
    BlobFields f;
    f.leadingByte = 0x05;
    f.tokenType = 4;
    f.counter = 0x01020304;
    f.timer = 0x00B4;
    f.sleep = 0x0A0B;
    f.digits = 8;
    f.flags = 0x07;
    f.syncSize = 4;
    f.expiryDate = 0xA1B2C3D4;
    f.userKey = Pattern(0x10, 3);
    f.hostKey = Pattern(0xE0, 7);
    f.serialNumber = "ZT0004711";
    f.serviceUrl = "https://provision.example.test/xmlrpc";
    f.tokenName = "Payroll token";
    f.userName = "mara.olsen";
    f.appName = "Payroll";
    f.appId = "PAY-01";
    f.icon = SampleIconBitmap();
    f.appUrl = "https://payroll.example.test/login?";
    f.ocraSuite = "OCRA-1:HOTP-SHA256-8:QN08-T1M";
    return f;
}

// The icon length is two bytes, hence the 65535 limit. The suite is written only when present, so
// without it the App URL is followed directly by ignoredTail and the closing brace.
Bytes EncodeTokenBlob(const BlobFields& f) {
    Bytes out;
    PutHead(out, f);
    if (f.icon.size() > 0xFFFF) {
        throw std::invalid_argument("icon longer than 65535 bytes");
    }
    PutBigEndian(out, static_cast<uint32_t>(f.icon.size()), 2);
    out.insert(out.end(), f.icon.begin(), f.icon.end());
    PutString(out, f.appUrl);
    if (f.ocraSuite) {
        PutString(out, *f.ocraSuite);
    }
    out.insert(out.end(), f.ignoredTail.begin(), f.ignoredTail.end());
    out.push_back('}');
    return out;
}

// The offset one past the App URL's last byte, where the suite length or else the tail or brace
// begins. The head is rebuilt only to get its size including string prefixes; with no suite and no
// tail the whole blob is this plus 1.
std::size_t AppUrlEndOffset(const BlobFields& f) {
    Bytes head;
    PutHead(head, f);
    return head.size() + 2 + f.icon.size() + 1 + f.appUrl.size();
}

// Walks the layout without building it, starting at 58. Each string adds its length byte plus its
// text, and the icon adds two length bytes plus its data. The suite offset is added only when
// there is a suite, so the sample gives nine offsets and a blob without a suite gives eight.
std::vector<std::size_t> LengthFieldOffsets(const BlobFields& f) {
    std::vector<std::size_t> offsets;
    std::size_t at = 58;
    for (const std::string* text :
         {&f.serialNumber, &f.serviceUrl, &f.tokenName, &f.userName, &f.appName, &f.appId}) {
        offsets.push_back(at);
        at += 1 + text->size();
    }
    offsets.push_back(at);  // icon length
    at += 2 + f.icon.size();
    offsets.push_back(at);  // app URL
    if (f.ocraSuite) {
        at += 1 + f.appUrl.size();
        offsets.push_back(at);
    }
    return offsets;
}

// The key schedule permutes s using the key repeated cyclically, then each byte is XORed with the
// next keystream byte, so the same call encrypts and decrypts. Byte-typed i, j and index sums give
// the wrap modulo 256.
Bytes Rc4Transform(const Bytes& key, Bytes bytes) {
    if (key.empty()) {
        throw std::invalid_argument("RC4 needs a key");
    }
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<uint8_t>(i);
    }
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + s[i] + key[static_cast<std::size_t>(i) % key.size()]);
        std::swap(s[i], s[j]);
    }
    uint8_t i = 0;
    j = 0;
    for (uint8_t& byte : bytes) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + s[i]);
        std::swap(s[i], s[j]);
        byte ^= s[static_cast<uint8_t>(s[i] + s[j])];
    }
    return bytes;
}

// Uses OpenSSL's one-shot EVP_Digest; a failure or a digest of another size throws instead of
// returning a wrong key.
Bytes Md5Digest(std::string_view text) {
    Bytes digest(16);
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr) != 1 ||
        size != digest.size()) {
        throw std::runtime_error("OpenSSL MD5 failed");
    }
    return digest;
}

// The 16-byte MD5 of the code is the RC4 key.
Bytes EncryptBlobWithCode(std::string_view code, const Bytes& plainBlob) {
    return Rc4Transform(Md5Digest(code), plainBlob);
}

// Two zero bytes stand where DescriptorWithKey puts the key mode and key length, and no key bytes
// follow before the encrypted blob.
Bytes DescriptorWithCode(std::string_view code, const Bytes& plainBlob) {
    Bytes file = {0, 0};
    const Bytes encrypted = EncryptBlobWithCode(code, plainBlob);
    file.insert(file.end(), encrypted.begin(), encrypted.end());
    return file;
}

// The file is a mode byte, a key-length byte, the key itself, and then the blob under RC4 with
// that key.
Bytes DescriptorWithKey(const Bytes& key, const Bytes& plainBlob, uint8_t keyMode) {
    Bytes file = {keyMode, static_cast<uint8_t>(key.size())};
    file.insert(file.end(), key.begin(), key.end());
    const Bytes encrypted = Rc4Transform(key, plainBlob);
    file.insert(file.end(), encrypted.begin(), encrypted.end());
    return file;
}

// Seven seeds; the corpus test expects all of them to decode except truncated.bin and
// overlong_serial.bin.
std::vector<std::pair<std::string, Bytes>> TokenBlobSeedCorpus() {
    const BlobFields sample = SampleBlobFields();
    std::vector<std::pair<std::string, Bytes>> seeds;
    seeds.emplace_back("sample.bin", EncodeTokenBlob(sample));

    BlobFields noSuite = sample;
    noSuite.ocraSuite.reset();
    noSuite.tokenType = 0;
    seeds.emplace_back("no_suite.bin", EncodeTokenBlob(noSuite));

    BlobFields empty;  // every string empty, no icon
    seeds.emplace_back("empty_fields.bin", EncodeTokenBlob(empty));

    BlobFields tail = sample;
    tail.icon.clear();
    tail.ignoredTail = Text("}}{ignored");
    seeds.emplace_back("ignored_tail.bin", EncodeTokenBlob(tail));

    // Display texts are cut; the serial and App URL fill their fields exactly.
    BlobFields longTexts = sample;
    longTexts.appName = std::string(120, 'A') + "\xC3\xA9\xE2\x82\xAC";  // cut inside a character
    // 31 and 127 are the exact capacities of the serial and the App URL, so these fill their
    // fields and the seed still decodes.
    longTexts.serialNumber = std::string(31, '7');
    longTexts.appUrl = std::string(127, 'u');
    seeds.emplace_back("long_strings.bin", EncodeTokenBlob(longTexts));

    // A serial that would have to be cut: the token is refused.
    BlobFields overlong = sample;
    // 40 bytes exceed the serial's 31-byte capacity, so the decoder refuses the whole blob.
    overlong.serialNumber = std::string(40, '7');
    seeds.emplace_back("overlong_serial.bin", EncodeTokenBlob(overlong));

    // With the sample's nine-byte serial, the service URL runs from 68 to 105, so keeping 90 bytes
    // ends inside it. Closing with "}" again keeps the framing intact, so the refusal comes from
    // the short string.
    Bytes truncated = EncodeTokenBlob(sample);
    truncated.resize(90);
    truncated.push_back('}');
    seeds.emplace_back("truncated.bin", truncated);
    return seeds;
}

// The sample under the corpus code and under another code, a second blob with its key in the file,
// a three-byte key with mode 0x80, and a file cut to 12 bytes. That last file holds only 10 of its
// declared 16 key bytes.
std::vector<std::pair<std::string, Bytes>> DescriptorSeedCorpus() {
    const Bytes blob = EncodeTokenBlob(SampleBlobFields());
    BlobFields other = SampleBlobFields();
    other.serialNumber = "ZT0009999";
    other.ocraSuite.reset();
    const Bytes fileKey = {0x3C, 0x91, 0x07, 0xAA, 0x52, 0x18, 0xE4, 0x6D,
                           0x20, 0xB5, 0x7F, 0x03, 0xC8, 0x99, 0x41, 0x0E};

    std::vector<std::pair<std::string, Bytes>> seeds;
    seeds.emplace_back("code.tok", DescriptorWithCode(kCorpusAuthorizationCode, blob));
    seeds.emplace_back("wrong_code.tok", DescriptorWithCode("9999", blob));
    seeds.emplace_back("key_in_file.tok", DescriptorWithKey(fileKey, EncodeTokenBlob(other)));
    seeds.emplace_back("short_key.tok", DescriptorWithKey(Bytes{0x42, 0x17, 0x99}, blob, 0x80));
    Bytes lyingKeyLength = DescriptorWithKey(fileKey, blob);
    lyingKeyLength.resize(12);
    seeds.emplace_back("key_past_end.tok", lyingKeyLength);
    return seeds;
}

// A ZENTROVA_WRITE_CORPUS value beginning with '1' writes the seeds first, and they are then
// checked as in any run. Each file must equal its seed and the folder must hold no other names, so
// a stale extra seed fails. The error_code overload turns a missing folder into an empty listing
// instead of an exception.
void ExpectCommittedCorpus(std::string_view corpusName,
                           const std::vector<std::pair<std::string, Bytes>>& seeds) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(ZENTROVA_SOURCE_DIR) / "fuzz/corpus" / corpusName;
    if (const char* write = std::getenv("ZENTROVA_WRITE_CORPUS"); write && *write == '1') {
        fs::create_directories(folder);
        for (const auto& [name, bytes] : seeds) {
            WriteFileBytes(folder / name, bytes);
        }
    }
    std::set<std::string> expectedNames;
    for (const auto& [name, bytes] : seeds) {
        expectedNames.insert(name);
        EXPECT_EQ(ReadFileBytes(folder / name), bytes) << name;
    }
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, expectedNames) << folder;
}

}  // namespace zentrova::test
