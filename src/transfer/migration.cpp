// otpauth-migration://offline?data=... : the transfer codes of phone authenticators. data is the
// base64 of a protocol buffer message (a MigrationPayload):
//   1 repeated OtpParameters { 1 bytes secret, 2 string name, 3 string issuer,
//                              4 enum algorithm (1 SHA1, 2 SHA256, 3 SHA512, 4 MD5),
//                              5 enum digits (1 six, 2 eight), 6 enum type (1 HOTP, 2 TOTP),
//                              7 int64 counter }
//   2 int32 version, 3 int32 batch_size, 4 int32 batch_index, 5 int32 batch_id
// Read with a small wire-format reader: varints, and length-delimited fields within bounds.
#include <algorithm>
#include <map>
#include <set>

#include "otp/ascii.h"
#include "otp/secure_memory.h"
#include "store/key_uri.h"
#include "transfer/readers.h"
#include "transfer/transfer_crypto.h"

namespace zentrova {
namespace {

using transfer::Bytes;

// Reads protocol buffer wire format from a borrowed byte range without copying it. offset_ only
// moves forward, and every read checks it against size_, returning false rather than reading past
// the end.
class WireReader {
public:
    WireReader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool AtEnd() const { return offset_ >= size_; }

    // Base-128 little-endian: each byte adds its low 7 bits above those already read. For example,
    // 0x96 0x01 gives 0x16 + (1 << 7) = 150. Shifts 0 through 63 allow ten bytes, and reaching the
    // end of the data first also fails.
    bool Varint(uint64_t& value) {
        value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (offset_ >= size_) {
                return false;
            }
            const uint8_t byte = data_[offset_++];
            value |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                return true;
            }
        }
        return false;  // more than ten bytes
    }

    // The next field's number and wire type.
    bool Key(uint32_t& field, uint32_t& wireType) {
        uint64_t key = 0;
        // The key is the field number shifted left by 3, with the wire type in the low 3 bits, so
        // 0x0A is field 1 with wire type 2. Field number 0 is rejected.
        if (!Varint(key) || key >> 3 == 0 || key >> 3 > UINT32_MAX) {
            return false;
        }
        field = static_cast<uint32_t>(key >> 3);
        wireType = static_cast<uint32_t>(key & 7);
        return true;
    }

    bool LengthDelimited(const uint8_t*& start, std::size_t& length) {
        uint64_t size = 0;
        // Comparing against the remaining bytes, size_ - offset_, avoids overflow, since offset_
        // never exceeds size_. start points into the caller's buffer and is valid only while that
        // buffer lives.
        if (!Varint(size) || size > size_ - offset_) {
            return false;
        }
        start = data_ + offset_;
        length = static_cast<std::size_t>(size);
        offset_ += length;
        return true;
    }

    // Skips a field of a number this reader does not use.
    bool Skip(uint32_t wireType) {
        uint64_t ignored = 0;
        const uint8_t* start = nullptr;
        std::size_t length = 0;
        switch (wireType) {
            case 0:
                return Varint(ignored);
            case 1:
                return Advance(8);
            case 2:
                return LengthDelimited(start, length);
            case 5:
                return Advance(4);
            default:
                return false;  // groups (3, 4) are long obsolete; 6 and 7 do not exist
        }
    }

private:
    bool Advance(std::size_t bytes) {
        if (bytes > size_ - offset_) {
            return false;
        }
        offset_ += bytes;
        return true;
    }

    const uint8_t* data_;
    std::size_t size_;
    std::size_t offset_ = 0;
};

// The batch fields default to a lone code (size 1, index 0) when the message omits them.
struct Payload {
    std::vector<ImportEntry> entries;
    int64_t batchSize = 1;
    int64_t batchIndex = 0;
    int64_t batchId = 0;
};

// On any wire error, wellFormed stays false and an empty entry is returned, so the caller rejects
// the whole payload. A well-formed entry may still be refused by JudgeEntry.
ImportEntry ReadOtpParameters(const uint8_t* data, std::size_t size, bool& wellFormed) {
    WireReader reader(data, size);
    EntryFields fields;
    uint64_t algorithm = 0;
    uint64_t digits = 0;
    uint64_t type = 0;
    uint64_t counter = 0;
    wellFormed = false;
    while (!reader.AtEnd()) {
        uint32_t field = 0;
        uint32_t wireType = 0;
        if (!reader.Key(field, wireType)) {
            Wipe(fields.secret);
            return {};
        }
        const uint8_t* start = nullptr;
        std::size_t length = 0;
        bool ok = true;
        // Fields 1 to 3 are read only when length-delimited, and fields 4 to 7 only as varints. A
        // known number with another wire type is skipped like an unknown field. A repeated field
        // keeps its last value, and an earlier secret is wiped before being replaced.
        if (field >= 1 && field <= 3 && wireType == 2) {
            ok = reader.LengthDelimited(start, length);
            if (ok && field == 1) {
                Wipe(fields.secret);
                fields.secret.assign(start, start + length);
            } else if (ok && field == 2) {
                fields.account.assign(reinterpret_cast<const char*>(start), length);
            } else if (ok) {
                fields.issuer.assign(reinterpret_cast<const char*>(start), length);
            }
        } else if (field >= 4 && field <= 7 && wireType == 0) {
            uint64_t value = 0;
            ok = reader.Varint(value);
            (field == 4 ? algorithm : field == 5 ? digits : field == 6 ? type : counter) = value;
        } else {
            ok = reader.Skip(wireType);
        }
        if (!ok) {
            Wipe(fields.secret);
            return {};
        }
    }
    wellFormed = true;

    // The name is "Issuer:Account" or "Account"; the issuer is given again on its own.
    if (!fields.issuer.empty() && fields.account.size() > fields.issuer.size() &&
        fields.account.starts_with(fields.issuer + ":")) {
        fields.account.erase(0, fields.issuer.size() + 1);
    } else if (fields.issuer.empty()) {
        if (const std::size_t colon = fields.account.find(':'); colon != std::string::npos) {
            fields.issuer = fields.account.substr(0, colon);
            fields.account.erase(0, colon + 1);
        }
    }
    // 0 (unset) is read as SHA1. An unknown enum number becomes "#n" so JudgeEntry can name it.
    switch (algorithm) {
        case 0:
        case 1:
            fields.algorithm = "SHA1";
            break;
        case 2:
            fields.algorithm = "SHA256";
            break;
        case 3:
            fields.algorithm = "SHA512";
            break;
        case 4:
            fields.algorithm = "MD5";
            break;
        default:
            fields.algorithm = "#" + std::to_string(algorithm);
    }
    // Only six and eight are defined; another value gives a number no token has.
    fields.digits = digits == 0 || digits == 1 ? 6 : digits == 2 ? 8 : 0;
    if (type == 1) {
        fields.type = "hotp";
    } else if (type == 2 || type == 0) {
        fields.type = "totp";  // unspecified: the codes' default
    } else {
        fields.type = "#" + std::to_string(type);
    }
    // A counter beyond the int64 range becomes -1, the value SmallNumber also gives for an
    // unreadable number.
    fields.counter =
        counter > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(counter);
    fields.period = 30;  // the codes carry no period: always 30 seconds
    return JudgeEntry(fields);
}

// Repeated field 1 appends entries in message order. Version, field 2, is skipped, and any wire
// error or malformed OtpParameters rejects the whole payload.
std::optional<Payload> ReadPayload(const Bytes& bytes) {
    WireReader reader(bytes.data(), bytes.size());
    Payload payload;
    while (!reader.AtEnd()) {
        uint32_t field = 0;
        uint32_t wireType = 0;
        if (!reader.Key(field, wireType)) {
            return std::nullopt;
        }
        if (field == 1 && wireType == 2) {
            const uint8_t* start = nullptr;
            std::size_t length = 0;
            if (!reader.LengthDelimited(start, length)) {
                return std::nullopt;
            }
            bool wellFormed = false;
            ImportEntry entry = ReadOtpParameters(start, length, wellFormed);
            if (!wellFormed) {
                return std::nullopt;
            }
            payload.entries.push_back(std::move(entry));
        } else if (field >= 3 && field <= 5 && wireType == 0) {
            uint64_t value = 0;
            if (!reader.Varint(value)) {
                return std::nullopt;
            }
            // int32 fields: a negative number arrives as ten bytes of two's complement.
            const auto number = static_cast<int64_t>(static_cast<int32_t>(value));
            (field == 3   ? payload.batchSize
             : field == 4 ? payload.batchIndex
                          : payload.batchId) = number;
        } else if (!reader.Skip(wireType)) {
            return std::nullopt;
        }
    }
    return payload;
}

// The data parameter: percent-decoded, then base64.
std::optional<Bytes> MigrationData(std::string_view link, std::string& problem) {
    // The data parameter is matched ignoring ASCII case; if it appears more than once, the last
    // one wins. Escapes such as "%2B" and "%2F" become '+' and '/' before base64 decoding.
    const std::size_t question = link.find('?');
    if (question == std::string_view::npos) {
        problem = "no data";
        return std::nullopt;
    }
    std::string_view query = link.substr(question + 1);
    std::string_view data;
    bool found = false;
    for (const std::string_view pair : QueryPairs(query)) {
        if (pair.size() >= 5 && EqualsIgnoringAsciiCase(pair.substr(0, 5), "data=")) {
            data = pair.substr(5);
            found = true;
        }
    }
    if (!found) {
        problem = "no data";
        return std::nullopt;
    }
    std::string decoded;
    decoded.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '%') {
            auto hex = i + 2 < data.size() ? DecodeHex(data.substr(i + 1, 2)) : std::nullopt;
            if (!hex) {
                Wipe(decoded);
                problem = "percent encoding";
                return std::nullopt;
            }
            decoded.push_back(static_cast<char>((*hex)[0]));
            i += 2;
        } else {
            decoded.push_back(data[i]);
        }
    }
    // The decoded text is the secret in base64 form, so it is wiped whatever the result. On
    // failure the problem is "base64" and nothing is returned.
    auto bytes = transfer::DecodeBase64(decoded);
    Wipe(decoded);
    if (!bytes) {
        problem = "base64";
    }
    return bytes;
}

}  // namespace

ImportReading ReadMigrationLinks(const std::vector<std::string>& links) {
    using transfer::Problem;
    ImportReading reading;
    reading.format = ImportFormat::Links;
    // batch id -> (size, indexes seen)
    std::map<int64_t, std::pair<int64_t, std::set<int64_t>>> batches;
    // Each code's entries, put in the phone's order at the end: batches as they first appear,
    // the codes of one batch by their index, whatever order they were scanned or given in.
    struct Code {
        std::size_t batchOrder;
        int64_t index;
        std::vector<ImportEntry> entries;
    };
    std::vector<Code> codes;
    std::map<int64_t, std::size_t> batchOrder;
    // Each link is read in full. The first failure aborts the whole reading and names the code's
    // 1-based position.
    for (std::size_t i = 0; i < links.size(); ++i) {
        const std::string where = "code " + std::to_string(i + 1) + ": ";
        std::string problem;
        auto bytes = MigrationData(links[i], problem);
        if (!bytes) {
            return Problem(ImportFormat::Links, ImportProblem::Malformed, where + problem);
        }
        std::optional<Payload> payload = ReadPayload(*bytes);
        Wipe(*bytes);
        if (!payload) {
            return Problem(ImportFormat::Links, ImportProblem::Malformed,
                           where + "not a transfer payload");
        }
        // Size must be 1 to 1000 and the index within it. Index 3 of size 3 is rejected and
        // reported as "batch 4 of 3".
        if (payload->batchSize < 1 || payload->batchSize > 1000 || payload->batchIndex < 0 ||
            payload->batchIndex >= payload->batchSize) {
            return Problem(ImportFormat::Links, ImportProblem::Malformed,
                           where + "batch " + std::to_string(payload->batchIndex + 1) + " of " +
                               std::to_string(payload->batchSize));
        }
        // Lone codes each get their own key, -1 - i. Two unrelated single codes that both carry
        // batch id 0 are therefore not merged into one batch.
        const int64_t batchKey =
            payload->batchSize == 1 ? -1 - static_cast<int64_t>(i) : payload->batchId;
        auto& [size, seen] = batches[batchKey];
        // try_emplace keeps the first position given to a key, so order records when that batch
        // first appeared.
        const std::size_t order = batchOrder.try_emplace(batchKey, batchOrder.size()).first->second;
        // A size of 0 means batches[] has just created this key. Every later code of the batch
        // must state the same size.
        if (size != 0 && size != payload->batchSize) {
            return Problem(ImportFormat::Links, ImportProblem::Malformed,
                           where + "batch sizes differ");
        }
        size = payload->batchSize;
        // A repeated index adds nothing, though its earlier copy stays. Only the first scan of
        // each index contributes entries.
        if (!seen.insert(payload->batchIndex).second) {
            continue;  // the same code scanned twice adds its tokens once
        }
        codes.push_back({order, payload->batchIndex, std::move(payload->entries)});
    }
    // Codes are ordered by the first appearance of their batch, then by index. Scans A1, B0, A0
    // give A0, A1, B0.
    std::stable_sort(codes.begin(), codes.end(), [](const Code& a, const Code& b) {
        return a.batchOrder != b.batchOrder ? a.batchOrder < b.batchOrder : a.index < b.index;
    });
    for (Code& code : codes) {
        for (ImportEntry& entry : code.entries) {
            reading.entries.push_back(std::move(entry));
        }
    }
    // Every batch must have all its indexes. The first incomplete one in batch-key order discards
    // all entries and lists the missing 1-based positions; size 3 with only index 0 seen gives "2,
    // 3 of 3".
    for (const auto& [id, batch] : batches) {
        const auto& [size, seen] = batch;
        if (static_cast<int64_t>(seen.size()) == size) {
            continue;
        }
        std::string missing;
        for (int64_t index = 0; index < size; ++index) {
            if (!seen.contains(index)) {
                missing += (missing.empty() ? "" : ", ") + std::to_string(index + 1);
            }
        }
        reading.entries.clear();
        return Problem(ImportFormat::Links, ImportProblem::IncompleteBatch,
                       missing + " of " + std::to_string(size));
    }
    return reading;
}

}  // namespace zentrova
