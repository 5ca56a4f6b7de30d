#pragma once
// The token list as a Qt item model: one row per token at its store index, four columns
// (Label, Serial Number, User Name, and the code at a glance), the token's icon on column 0.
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
    enum Column {
        LabelColumn = 0,
        SerialColumn = 1,
        UserColumn = 2,
        GlanceColumn = 3,
        ColumnCount = 4
    };
    // On the label column: the code at a glance with its remaining time ("772 981 · 12 s"), empty
    // for a token without one.
    static constexpr int kGlanceLineRole = Qt::UserRole + 3;

    // A time-based token's current code, shown at a glance until validUntil.
    struct GlanceCode {
        int row = 0;
        QString code;  // grouped for reading
        int64_t validUntil = 0;
    };

    TokenListModel(const StringTable& strings, QObject* parent = nullptr);

    void SetRows(std::vector<TokenRow> rows);
    void RemoveRow(int index);
    void SetRowLabel(int index, const QString& label);
    const TokenRow& Row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }

    // The codes at a glance, at the time now (seconds, CurrentTime); an empty list shows none.
    void SetGlance(std::vector<GlanceCode> codes, int64_t now);
    // Another second: the remaining times change (the codes stay).
    void SetGlanceTime(int64_t now);
    bool HasGlance() const { return !glance_.empty(); }
    // The first second at which a code shown has ended its step; nothing when none shows.
    std::optional<int64_t> GlanceEnds() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A token's bitmap file as an icon of 16 and 32 pixels, magenta (255, 0, 255) transparent;
    // a null icon when the file is missing or does not load.
    static QIcon LoadTokenIcon(const QString& file);

private:
    const QIcon& IconOf(int row) const;
    const GlanceCode* GlanceOf(int row) const;
    QString GlanceLine(const GlanceCode& code) const;

    const StringTable& strings_;
    std::vector<TokenRow> rows_;
    QIcon defaultIcon_;
    // Icons are loaded when a view first asks for them.
    mutable std::vector<std::optional<QIcon>> icons_;
    std::vector<GlanceCode> glance_;  // in row order
    int64_t glanceNow_ = 0;
};

}  // namespace zentrova
