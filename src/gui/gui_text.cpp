#include "gui/gui_text.h"

#include <QRegularExpression>
#include <algorithm>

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

QString GroupedDigits(const QString& code) {
    if (code.size() < 6 || !std::all_of(code.begin(), code.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        })) {
        return code;
    }
    // Groups of three where they divide the code, of four where they do, else threes and the
    // rest at the end ("123 4567").
    const qsizetype group = code.size() % 3 == 0 || code.size() % 4 != 0 ? 3 : 4;
    QString grouped;
    for (qsizetype at = 0; at < code.size(); at += group) {
        const qsizetype left = code.size() - at;
        const qsizetype take = left < 2 * group && left > group ? left : group;
        if (!grouped.isEmpty()) {
            grouped += QLatin1Char(' ');
        }
        grouped += code.mid(at, take);
        if (take != group) {
            break;
        }
    }
    return grouped;
}

}  // namespace zentrova
