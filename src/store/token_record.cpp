/*
 * Helpers for the fixed-size token record: a record with every byte zero, key lengths clamped to
 * their 128-byte fields, and the UTF-8 handling behind its text fields. SetTextField relies on
 * CutAtCharacterBoundary so that a stored text keeps its terminator and never splits a character,
 * and TextField reads a field back up to its terminator. IsUtf8 walks text one sequence at a time
 * with Utf8SequenceLength, which refuses overlong forms, surrogates and code points above
 * U+10FFFF.
 */
#include "store/token_record.h"

#include <algorithm>
#include <cstring>

namespace zentrova {

TokenRecord ZeroedTokenRecord() {
    TokenRecord record;
    // Every byte is cleared, so fields a producer leaves unset read as empty text and zero.
    std::memset(&record, 0, sizeof record);
    return record;
}

int32_t UsableUserKeyLength(const TokenRecord& record) {
    // Example: a stored userKeyLength of 300 gives 128.
    return static_cast<int32_t>(std::min<std::size_t>(record.userKeyLength, sizeof record.userKey));
}

int32_t UsableHostKeyLength(const TokenRecord& record) {
    return static_cast<int32_t>(std::min<std::size_t>(record.hostKeyLength, sizeof record.hostKey));
}

std::string_view CutAtCharacterBoundary(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // Step back over at most three continuation bytes (10xxxxxx) so that the character starting
    // at the cut is dropped whole. Text that is not UTF-8 there is cut at maxBytes.
    std::size_t cut = maxBytes;
    // Example: "aé" (61 C3 A9) cut to 2 bytes: text[2] is the continuation A9, so cut steps to 1;
    // text[1] is the lead C3, so only "a" is kept.
    for (int stepped = 0; stepped < 3 && cut > 0; ++stepped) {
        if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) {
            return text.substr(0, cut);
        }
        --cut;
    }
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) {
        return text.substr(0, cut);
    }
    return text.substr(0, maxBytes);
}

bool SetTextField(char* field, std::size_t fieldSize, std::string_view text) {
    if (fieldSize == 0) {
        return text.empty();
    }
    const std::string_view kept = CutAtCharacterBoundary(text, fieldSize - 1);
    // Zeroing the whole field first leaves no bytes of earlier, longer text after the terminator.
    std::memset(field, 0, fieldSize);
    if (!kept.empty()) {
        std::memcpy(field, kept.data(), kept.size());
    }
    return kept.size() == text.size();
}

std::string_view TextField(const char* field, std::size_t fieldSize) {
    const void* end = std::memchr(field, 0, fieldSize);
    return {field, end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - field)
                                  : fieldSize};
}

std::size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    uint32_t codePoint = 0;
    if (lead < 0x80) {
        return 1;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        // A continuation byte (10xxxxxx) or a byte from F8 to FF cannot start a sequence.
        return 0;
    }
    if (length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond Unicode are not UTF-8.
    static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Example: C0 80 decodes to 0, below the smallest two-byte value 0x80, so it is refused as
    // overlong; ED A0 80 decodes to 0xD800, a surrogate.
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        return 0;
    }
    return length;
}

bool IsUtf8(std::string_view text) {
    // Empty text counts as well-formed; otherwise each sequence must be, one after another.
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

}  // namespace zentrova
