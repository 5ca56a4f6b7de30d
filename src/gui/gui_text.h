#pragma once
// Text at the boundary between the application's UTF-8 strings and Qt.
#include <QString>
#include <string>
#include <string_view>

#include "app/strings.h"

namespace zentrova {

inline QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToUtf8(const QString& text) {
    return text.toStdString();
}

// A text of the table in force.
inline QString Text(const StringTable& strings, StringId id) {
    return ToQString(strings.Text(id));
}

// A text for assistive technology: without its mnemonic, whether marked inside ("&File") or
// appended as in Chinese ("文件(&F)"); "&&" stays one '&'.
QString WithoutMnemonic(const QString& text);

// A code of digits in groups that are easy to read off ("772 981", "1234 5678", "123 456 789");
// any other text as it stands.
QString GroupedDigits(const QString& code);
// Whether the text carries its mnemonic in parentheses after the words: "签名(&S)".
bool HasAppendedMnemonic(const QString& text);

// The longest prefix of text whose UTF-8 form has at most maxBytes bytes, never splitting a
// character (a surrogate pair counts as one).
QString CutToUtf8Bytes(const QString& text, qsizetype maxBytes);

}  // namespace zentrova
