/*
 * Table model for the token list. Each TokenRow gives a label, a serial number and a user column,
 * plus a glance column showing a current code with its seconds left. glance_ is kept sorted by row
 * so that GlanceOf can binary-search it, and glanceNow_ is the time from which the seconds are
 * counted. Icons load lazily per row into icons_, which always has one slot per row. Every change
 * goes out through the matching reset, remove or dataChanged signals.
 */
#include "gui/token_list_model.h"

#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <algorithm>

#include "gui/accessible_roles.h"
#include "gui/art.h"
#include "gui/gui_text.h"

namespace zentrova {

TokenListModel::TokenListModel(const StringTable& strings, QObject* parent)
    : QAbstractTableModel(parent), strings_(strings), defaultIcon_(DefaultTokenIcon()) {}

void TokenListModel::SetRows(std::vector<TokenRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    // nullopt marks an icon as not yet loaded, so each icon is read the first time it is asked
    // for.
    icons_.assign(rows_.size(), std::nullopt);
    glance_.clear();  // the rows may be other tokens now
    endResetModel();
}

void TokenListModel::RemoveRow(int index) {
    if (index < 0 || index >= rowCount()) {
        return;
    }
    beginRemoveRows({}, index, index);
    rows_.erase(rows_.begin() + index);
    icons_.erase(icons_.begin() + index);
    // Drops the removed row's code, then moves later codes up by one, so glance_ stays sorted and
    // aligned with rows_: removing row 2 makes a code at row 5 point to row 4.
    std::erase_if(glance_, [index](const GlanceCode& code) { return code.row == index; });
    for (GlanceCode& code : glance_) {
        if (code.row > index) {
            --code.row;
        }
    }
    endRemoveRows();
}

void TokenListModel::SetRowLabel(int index, const QString& label) {
    if (index < 0 || index >= rowCount()) {
        return;
    }
    rows_[static_cast<std::size_t>(index)].label = ToUtf8(label);
    // Only the label cell changes; both its text and its tooltip, which repeats the label, are
    // refreshed.
    const QModelIndex cell = this->index(index, LabelColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::ToolTipRole});
}

int TokenListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: only the invisible root has children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TokenListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TokenListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const TokenRow& row = rows_[static_cast<std::size_t>(index.row())];
    const GlanceCode* glance = GlanceOf(index.row());
    // The glance line and the spoken name are given only on the label column, so the label cell
    // also carries the row's code.
    if (role == kGlanceLineRole) {
        return index.column() == LabelColumn && glance != nullptr ? GlanceLine(*glance) : QString();
    }
    if (role == kTokenSpokenNameRole) {
        // The seconds left never go below zero: validUntil 100 with glanceNow_ 103 gives 0.
        if (index.column() != LabelColumn || glance == nullptr) {
            return {};
        }
        // Label and code together, the code's digits as shown.
        return ToQString(strings_.Format(
            StringId::GlanceItemName,
            {row.label, ToUtf8(glance->code),
             std::to_string(std::max<int64_t>(0, glance->validUntil - glanceNow_))}));
    }
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            switch (index.column()) {
                case LabelColumn:
                    return ToQString(row.label);
                case SerialColumn:
                    return ToQString(row.serialNumber);
                case UserColumn:
                    return ToQString(row.userName);
                case GlanceColumn:
                    return glance != nullptr ? GlanceLine(*glance) : QString();
                default:
                    return {};
            }
        case Qt::DecorationRole:
            if (index.column() == LabelColumn) {
                return IconOf(index.row());
            }
            return {};
        case Qt::ToolTipRole:
            if (index.column() == LabelColumn) {
                // The label, followed by one "caption: value" line each for the serial number and
                // the user name.
                return QString("%1\n%2: %3\n%4: %5")
                    .arg(ToQString(row.label), Text(strings_, StringId::SerialNumber),
                         ToQString(row.serialNumber), Text(strings_, StringId::UserName),
                         ToQString(row.userName));
            }
            return {};
        default:
            return {};
    }
}

QVariant TokenListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == kColumnSpokenInNameRole) {
        // True only for the glance column, for every other column false.
        return section == GlanceColumn;
    }
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (section) {
        case LabelColumn:
            return Text(strings_, StringId::Label);
        case SerialColumn:
            return Text(strings_, StringId::SerialNumber);
        case UserColumn:
            return Text(strings_, StringId::UserName);
        case GlanceColumn:
            return Text(strings_, StringId::GlanceColumn);
        default:
            return {};
    }
}

const TokenListModel::GlanceCode* TokenListModel::GlanceOf(int row) const {
    // lower_bound depends on glance_ being sorted by row, which SetGlance establishes and
    // RemoveRow preserves; a row without a code gives null.
    const auto found =
        std::lower_bound(glance_.begin(), glance_.end(), row,
                         [](const GlanceCode& code, int wanted) { return code.row < wanted; });
    return found != glance_.end() && found->row == row ? &*found : nullptr;
}

QString TokenListModel::GlanceLine(const GlanceCode& code) const {
    const int64_t left = std::max<int64_t>(0, code.validUntil - glanceNow_);
    // A code "123456" with validUntil 130 at glanceNow_ 118 reads "123456 · 12 s".
    return QString("%1 \u00b7 %2 s").arg(code.code).arg(left);
}

void TokenListModel::SetGlance(std::vector<GlanceCode> codes, int64_t now) {
    // Codes may arrive in any order; sorting keeps GlanceOf's search valid, and codes for rows
    // past the end are then dropped.
    std::sort(codes.begin(), codes.end(),
              [](const GlanceCode& a, const GlanceCode& b) { return a.row < b.row; });
    std::erase_if(codes, [this](const GlanceCode& code) { return code.row >= rowCount(); });
    const bool hadAny = !glance_.empty();
    glance_ = std::move(codes);
    glanceNow_ = now;
    // One signal covers the whole table from the label column to the glance column; it is skipped
    // only when there were no codes before and there are none now.
    if (hadAny || !glance_.empty()) {
        emit dataChanged(index(0, LabelColumn), index(rowCount() - 1, GlanceColumn),
                         {Qt::DisplayRole, kGlanceLineRole, kTokenSpokenNameRole});
    }
}

void TokenListModel::SetGlanceTime(int64_t now) {
    // The same time again emits nothing.
    if (now == glanceNow_) {
        return;
    }
    glanceNow_ = now;
    // Only the rows with a code change.
    for (const GlanceCode& code : glance_) {
        emit dataChanged(index(code.row, LabelColumn), index(code.row, GlanceColumn),
                         {Qt::DisplayRole, kGlanceLineRole, kTokenSpokenNameRole});
    }
}

// The earliest validUntil among the codes, or empty when there are none: codes ending at 130 and
// 125 give 125.
std::optional<int64_t> TokenListModel::GlanceEnds() const {
    std::optional<int64_t> first;
    for (const GlanceCode& code : glance_) {
        first = first ? std::min(*first, code.validUntil) : code.validUntil;
    }
    return first;
}

const QIcon& TokenListModel::IconOf(int row) const {
    auto& icon = icons_[static_cast<std::size_t>(row)];
    // A missing or unreadable file is cached as a null QIcon, so it is not read again and the
    // default icon is shown instead.
    if (!icon) {
        const std::string& file = rows_[static_cast<std::size_t>(row)].iconFile;
        icon = file.empty() ? QIcon() : LoadTokenIcon(ToQString(file));
    }
    return icon->isNull() ? defaultIcon_ : *icon;
}

QIcon TokenListModel::LoadTokenIcon(const QString& file) {
    // The suffix names the format (bitmaps are .bmp); the content decides when it does not fit.
    QImage image = ReadImage(file, QFileInfo(file).suffix().toLatin1(), true);
    if (image.isNull()) {
        return {};
    }
    // ARGB32 makes every pixel one QRgb in its scanline, which can be read and written directly.
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb magenta = qRgb(255, 0, 255);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Alpha is forced to opaque before the comparison, so every pure magenta pixel,
            // whatever its alpha, becomes fully transparent.
            if ((line[x] | 0xff000000u) == magenta) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    // The same bitmap goes to both sizes.
    QIcon icon;
    for (int size : {16, 32}) {
        // KeepAspectRatio fits a non-square image inside the 16 and 32 pixel squares instead of
        // stretching it.
        icon.addPixmap(QPixmap::fromImage(
            image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    return icon;
}

}  // namespace zentrova
