#pragma once
// The token list in its four views over one model and one selection: Icon, Small Icon and List
// are a QListView in different modes, Detail a table with the three columns.
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>

#include "app/screen.h"
#include "gui/token_list_model.h"

namespace zentrova {

// The list and the detail table tell assistive technology about their tokens themselves: one item
// per shown token, numbered among the shown rows (accessible_roles.h), and only while they show.
class TokenListView : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void focusInEvent(QFocusEvent* event) override;
};

class TokenDetailView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;
    void focusInEvent(QFocusEvent* event) override;
};

class TokenListWidget : public QWidget {
    Q_OBJECT

public:
    TokenListWidget(const StringTable& strings, QWidget* parent = nullptr);

    TokenListModel& Model() { return model_; }
    void SetRows(std::vector<TokenRow> rows);
    void RemoveRow(int index);
    void SetRowLabel(int index, const QString& label);

    int SelectedIndex() const;
    void Select(int index);

    void SetViewMode(ViewMode mode);
    ViewMode Mode() const { return mode_; }
    // The view that shows the tokens now (the list or the detail table).
    QAbstractItemView* CurrentView() const;
    QListView* ListView() const { return list_; }
    // The detail table (made on first use).
    QTreeView* DetailView();
    bool HasDetailView() const { return detail_ != nullptr; }
    // Whether a row is hidden by the search (the same in every view).
    bool IsRowHidden(int row) const { return list_->isRowHidden(row); }
    void SetRowHidden(int row, bool hidden);

    // Whether the codes at a glance have room: a line under each icon, after each label of the
    // small icon and list views, the Code column of the table.
    void SetGlanceShown(bool shown);
    bool GlanceShown() const { return glanceShown_; }

signals:
    // A double-click or Enter while a token is selected.
    void otpRequested();
    // A right-click or press-and-hold while a token is selected, at a global position.
    void contextMenuRequested(const QPoint& globalPosition);
    void selectionChanged();
    // The view changed (the search is applied to the new one).
    void viewModeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetUpView(QAbstractItemView* view);
    void Watch(QAbstractItemView* view);
    void UpdateEmptyNote();
    void FitColumns();
    // The cells of Small Icon and the lines of List: labels end in an ellipsis within them.
    void FitGrid();

    TokenListModel model_;
    QItemSelectionModel selection_;
    QStackedWidget* stack_;
    QListView* list_;
    QStyledItemDelegate* delegate_ = nullptr;  // the list's items, their widest
    QTreeView* detail_ = nullptr;
    QLabel* emptyNote_;
    ViewMode mode_ = ViewMode::Icon;
    bool glanceShown_ = false;
};

}  // namespace zentrova
