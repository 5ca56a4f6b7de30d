/*
 * Turns token records into otpauth-migration links. CheckMigratable screens a token, and
 * EncodeParameters writes one token as an OtpParameters message. EncodeMigrationPayload wraps a
 * batch of those messages with the version and batch fields, and MigrationLinks splits the list
 * into batches and turns each payload into link text. ProtobufWriter appends tags and values to
 * one growing byte vector, which each encoder moves out at the end. Buffers that hold secrets are
 * wiped once their bytes have been copied onward. EncodeParameters maps digits and hash without
 * refusing anything, so tokens should pass CheckMigratable first.
 */
#include "transfer/migration_codes.h"

#include "otp/random.h"
#include "otp/secure_memory.h"
#include "store/key_block.h"
#include "transfer/transfer_crypto.h"

namespace zentrova {
namespace {

// The protobuf wire format, as far as these messages need it: varints (wire type 0) and
// length-delimited fields (wire type 2).
class ProtobufWriter {
public:
    // A varint field is the tag (field << 3 | 0) followed by the value; for example, field 5 with
    // value 2 gives 0x28 0x02.
    void Varint(uint32_t field, uint64_t value) {
        Key(field, 0);
        Raw(value);
    }
    // A length-delimited field is the tag, then the byte count as a varint, then the bytes; for
    // example, field 1 with 300 bytes starts 0x0A 0xAC 0x02.
    void Bytes(uint32_t field, std::span<const uint8_t> bytes) {
        Key(field, 2);
        Raw(bytes.size());
        out_.insert(out_.end(), bytes.begin(), bytes.end());
    }
    void Text(uint32_t field, std::string_view text) {
        Bytes(field, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
    std::vector<uint8_t>& Out() { return out_; }

private:
    void Key(uint32_t field, uint32_t wireType) { Raw(uint64_t{field} << 3 | wireType); }
    // Base-128, low bits first: each byte holds seven bits and has its high bit set, except the
    // last. So 300 becomes 0xAC 0x02, and the cast keeps only the low eight bits of each step.
    void Raw(uint64_t value) {
        while (value >= 0x80) {
            out_.push_back(static_cast<uint8_t>(value | 0x80));
            value >>= 7;
        }
        out_.push_back(static_cast<uint8_t>(value));
    }
    std::vector<uint8_t> out_;
};

constexpr uint64_t kAlgorithmSha1 = 1;
constexpr uint64_t kAlgorithmSha256 = 2;
constexpr uint64_t kAlgorithmSha512 = 3;
constexpr uint64_t kDigitsSix = 1;
constexpr uint64_t kDigitsEight = 2;
constexpr uint64_t kTypeHotp = 1;
constexpr uint64_t kTypeTotp = 2;
constexpr int kPayloadVersion = 1;

std::vector<uint8_t> EncodeParameters(const TokenRecord& token) {
    ProtobufWriter out;
    // Only the first UsableUserKeyLength bytes of userKey go out as the secret.
    out.Bytes(1, {token.userKey, static_cast<std::size_t>(UsableUserKeyLength(token))});
    // The link's account: the user name, else the label.
    std::string_view account = TextField(token.userName);
    if (account.empty()) {
        account = TextField(token.label);
    }
    out.Text(2, account);
    if (!TextField(token.appName).empty()) {
        out.Text(3, TextField(token.appName));
    }
    const TokenHash hash = HashOfRecord(token);
    // Any hash other than SHA-256 or SHA-512 is written as SHA-1.
    out.Varint(4, hash == TokenHash::Sha256   ? kAlgorithmSha256
                  : hash == TokenHash::Sha512 ? kAlgorithmSha512
                                              : kAlgorithmSha1);
    // Every digit count other than 8 is written as six; only CheckMigratable keeps other counts
    // out.
    out.Varint(5, token.digits == 8 ? kDigitsEight : kDigitsSix);
    const bool counter = token.tokenType == static_cast<uint8_t>(TokenType::Counter);
    out.Varint(6, counter ? kTypeHotp : kTypeTotp);
    // The counter field goes out only for counter-based tokens.
    if (counter) {
        out.Varint(7, token.counter);
    }
    return std::move(out.Out());
}

}  // namespace

MigrationCheck CheckMigratable(const TokenRecord& token) {
    MigrationCheck check;
    // The link is built only to learn whether the token can be expressed as one. Its text holds
    // the secret, so it is wiped at once.
    KeyUriBuild link = BuildKeyUri(token);
    Wipe(link.link);
    // The checks run in order, so a token that fails several of them reports only the first.
    if (!link.Ok()) {
        check.refusal = MigrationRefusal::Link;
        check.linkError = link.error;
    } else if (token.digits != 6 && token.digits != 8) {
        // Steam's five characters among them: transfer codes carry digits only.
        check.refusal = MigrationRefusal::Digits;
    } else if (token.tokenType == static_cast<uint8_t>(TokenType::Time) && token.timer != 60) {
        check.refusal = MigrationRefusal::NotThirtySeconds;  // the timer is twice the step
    }
    return check;
}

std::vector<uint8_t> EncodeMigrationPayload(std::span<const TokenRecord> tokens, int batchSize,
                                            int batchIndex, int32_t batchId) {
    ProtobufWriter out;
    for (const TokenRecord& token : tokens) {
        std::vector<uint8_t> parameters = EncodeParameters(token);
        out.Bytes(1, parameters);
        // The writer keeps its own copy of these bytes; this temporary, which holds the secret, is
        // wiped.
        Wipe(parameters);
    }
    out.Varint(2, kPayloadVersion);
    out.Varint(3, static_cast<uint64_t>(batchSize));
    out.Varint(4, static_cast<uint64_t>(batchIndex));
    // int32 fields carry negative values sign-extended to 64 bits.
    out.Varint(5, static_cast<uint64_t>(static_cast<int64_t>(batchId)));
    return std::move(out.Out());
}

std::vector<std::string> MigrationLinks(std::span<const TokenRecord> tokens,
                                        std::size_t tokensPerCode) {
    std::vector<std::string> links;
    if (tokens.empty() || tokensPerCode == 0) {
        return links;
    }
    uint32_t random = 0;
    // If no random bytes can be had, every code of this call uses batch id 1.
    if (!RandomBytes(reinterpret_cast<uint8_t*>(&random), sizeof random)) {
        random = 1;
    }
    // Masking the top bit keeps the id non-negative, so its varint takes at most five bytes.
    const auto batchId = static_cast<int32_t>(random & 0x7FFFFFFF);
    // This is rounded-up division: 23 tokens at 10 per code give 3 codes, holding 10, 10 and 3
    // tokens.
    const std::size_t count = (tokens.size() + tokensPerCode - 1) / tokensPerCode;
    for (std::size_t i = 0; i < count; ++i) {
        const auto part = tokens.subspan(
            i * tokensPerCode, std::min(tokensPerCode, tokens.size() - i * tokensPerCode));
        std::vector<uint8_t> payload =
            EncodeMigrationPayload(part, static_cast<int>(count), static_cast<int>(i), batchId);
        std::string base64 = transfer::EncodeBase64(payload.data(), payload.size());
        links.push_back("otpauth-migration://offline?data=" + PercentEncode(base64));
        // The payload and its base64 text are wiped; the finished link keeps its own copy.
        Wipe(payload);
        Wipe(base64);
    }
    return links;
}

}  // namespace zentrova
