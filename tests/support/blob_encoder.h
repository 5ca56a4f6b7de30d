#pragma once
// A token blob and descriptor file writer for tests, built from the blob layout alone:
//   "{", leading byte, type (1), counter (4), timer (2), sleep (2), digits (1), flags (1),
//   syncSize (1), expiryDate (4), userKey (20), hostKey (20), serial, service URL, token name,
//   user name, app name, app id (strings: one length byte and that many bytes), icon length (2)
//   and icon bytes, app URL, optional OCRA suite, ignored bytes, "}"; integers big-endian.
// It has its own RC4 and takes MD5 from OpenSSL, so it shares no code with the decoder.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::test {

using Bytes = std::vector<uint8_t>;

struct BlobFields {
    uint8_t leadingByte = 0x01;
    uint8_t tokenType = 0;
    uint32_t counter = 0;
    uint16_t timer = 0;
    uint16_t sleep = 0;
    uint8_t digits = 6;
    uint8_t flags = 0;  // bit 0 checksum, bit 1 twoWay, bit 2 lockToDevice
    uint8_t syncSize = 0;
    uint32_t expiryDate = 0;
    std::array<uint8_t, 20> userKey{};
    std::array<uint8_t, 20> hostKey{};
    std::string serialNumber;
    std::string serviceUrl;
    std::string tokenName;
    std::string userName;
    std::string appName;
    std::string appId;
    Bytes icon;
    std::string appUrl;
    std::optional<std::string> ocraSuite;  // nothing: "}" follows the app URL
    Bytes ignoredTail;                     // bytes between the last field and the closing "}"
};

// A typical downloaded token: every field set, a small bitmap icon, an OCRA suite.
BlobFields SampleBlobFields();
// A 2x2 24-bit bitmap file.
Bytes SampleIconBitmap();

// The plain blob. Throws std::invalid_argument for a string longer than 255 bytes or an icon
// longer than 65535 bytes.
Bytes EncodeTokenBlob(const BlobFields& fields);
// Offset just past the app URL string in EncodeTokenBlob(fields): where the suite or "}" follows.
std::size_t AppUrlEndOffset(const BlobFields& fields);
// Offsets of the length prefixes of the seven strings and of the 2-byte icon length, in blob order.
std::vector<std::size_t> LengthFieldOffsets(const BlobFields& fields);

// RC4 (its own implementation) and MD5 (OpenSSL).
Bytes Rc4Transform(const Bytes& key, Bytes bytes);
Bytes Md5Digest(std::string_view text);
// The blob as the download carries it: RC4 under the MD5 of the authorisation code.
Bytes EncryptBlobWithCode(std::string_view code, const Bytes& plainBlob);

// Descriptor file with key mode 0 and key length 0: the blob encrypted under MD5(code).
Bytes DescriptorWithCode(std::string_view code, const Bytes& plainBlob);
// Descriptor file that carries its RC4 key: mode, key length, key, encrypted blob.
Bytes DescriptorWithKey(const Bytes& key, const Bytes& plainBlob, uint8_t keyMode = 1);

// Seed inputs of the fuzz targets, by file name. The descriptor seeds that need a code use
// kCorpusAuthorizationCode, which the descriptor fuzz target answers at its prompt.
inline constexpr std::string_view kCorpusAuthorizationCode = "1234";
std::vector<std::pair<std::string, Bytes>> TokenBlobSeedCorpus();
std::vector<std::pair<std::string, Bytes>> DescriptorSeedCorpus();

// Checks that fuzz/corpus/<corpusName>/ holds exactly these seeds, byte for byte (adds test
// failures otherwise). With ZENTROVA_WRITE_CORPUS=1 it first writes them there.
void ExpectCommittedCorpus(std::string_view corpusName,
                           const std::vector<std::pair<std::string, Bytes>>& seeds);

}  // namespace zentrova::test
