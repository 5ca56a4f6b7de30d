#pragma once
// The token list as a Qt item model: one row per token at its store index, three columns
// (Label, Serial Number, User Name), the token's icon on column 0.
#include <QAbstractTableModel>
#include <QIcon>
#include <optional>
#include <vector>

#include "app/screen.h"
#include "app/strings.h"

namespace zentrova {

class TokenListModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { LabelColumn = 0, SerialColumn = 1, UserColumn = 2, ColumnCount = 3 };

    TokenListModel(const StringTable& strings, QObject* parent = nullptr);

    void SetRows(std::vector<TokenRow> rows);
    void RemoveRow(int index);
    void SetRowLabel(int index, const QString& label);
    const TokenRow& Row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A token's bitmap file as an icon of 16 and 32 pixels, magenta (255, 0, 255) transparent;
    // a null icon when the file is missing or does not load.
    static QIcon LoadTokenIcon(const QString& file);

private:
    const QIcon& IconOf(int row) const;

    const StringTable& strings_;
    std::vector<TokenRow> rows_;
    QIcon defaultIcon_;
    // Icons are loaded when a view first asks for them.
    mutable std::vector<std::optional<QIcon>> icons_;
};

}  // namespace zentrova
