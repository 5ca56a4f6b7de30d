#include "gui/token_list_model.h"

#include <QFileInfo>
#include <QImage>
#include <QPixmap>

#include "gui/art.h"
#include "gui/gui_text.h"

namespace zentrova {

TokenListModel::TokenListModel(const StringTable& strings, QObject* parent)
    : QAbstractTableModel(parent), strings_(strings), defaultIcon_(DefaultTokenIcon()) {}

void TokenListModel::SetRows(std::vector<TokenRow> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    icons_.assign(rows_.size(), std::nullopt);
    endResetModel();
}

void TokenListModel::RemoveRow(int index) {
    if (index < 0 || index >= rowCount()) {
        return;
    }
    beginRemoveRows({}, index, index);
    rows_.erase(rows_.begin() + index);
    icons_.erase(icons_.begin() + index);
    endRemoveRows();
}

void TokenListModel::SetRowLabel(int index, const QString& label) {
    if (index < 0 || index >= rowCount()) {
        return;
    }
    rows_[static_cast<std::size_t>(index)].label = ToUtf8(label);
    const QModelIndex cell = this->index(index, LabelColumn);
    emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::ToolTipRole});
}

int TokenListModel::rowCount(const QModelIndex& parent) const {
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
        default:
            return {};
    }
}

const QIcon& TokenListModel::IconOf(int row) const {
    auto& icon = icons_[static_cast<std::size_t>(row)];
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
    image = image.convertToFormat(QImage::Format_ARGB32);
    const QRgb magenta = qRgb(255, 0, 255);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] | 0xff000000u) == magenta) {
                line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    // The same bitmap goes to both sizes.
    QIcon icon;
    for (int size : {16, 32}) {
        icon.addPixmap(QPixmap::fromImage(
            image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    return icon;
}

}  // namespace zentrova
