#include "gui/gui_text.h"

#include <QRegularExpression>

namespace zentrova {

namespace {

// A mnemonic in parentheses after the words, "(&S)" or "（&S）", as Chinese texts carry it.
const QRegularExpression& AppendedMnemonic() {
    static const QRegularExpression appended(QStringLiteral("[(\uff08]&[^&][)\uff09]"));
    return appended;
}

}  // namespace

bool HasAppendedMnemonic(const QString& text) {
    return text.contains(AppendedMnemonic());
}

QString WithoutMnemonic(const QString& text) {
    QString plain = text;
    plain.remove(AppendedMnemonic());
    QString out;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (plain[i] == '&' && i + 1 < plain.size()) {
            ++i;  // "&&" is one '&', "&x" is x
        }
        out += plain[i];
    }
    return out;
}

QString CutToUtf8Bytes(const QString& text, qsizetype maxBytes) {
    qsizetype bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char32_t c = text.at(i).unicode();
        qsizetype units = 1;
        qsizetype size = 0;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() &&
            text.at(i + 1).isLowSurrogate()) {
            units = 2;
            size = 4;
        } else if (c < 0x80) {
            size = 1;
        } else if (c < 0x800) {
            size = 2;
        } else {
            size = 3;
        }
        if (bytes + size > maxBytes) {
            break;
        }
        bytes += size;
        i += units;
    }
    return text.left(i);
}

}  // namespace zentrova
