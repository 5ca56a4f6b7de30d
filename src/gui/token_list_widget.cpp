#include "gui/token_list_widget.h"

#include <QContextMenuEvent>
#include <QGestureEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QTapAndHoldGesture>
#include <QVBoxLayout>

#include "gui/accessible_roles.h"
#include "gui/gui_text.h"

namespace zentrova {

namespace {

// The list views' items: the label, and the code at a glance under an icon or after a small one.
class GlanceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The widest an item may be (0: as wide as its text): a longer label ends in an ellipsis
    // inside its cell instead of running under the next one or out of the view.
    void SetMaxWidth(int width) { maxWidth_ = width; }
    // The code on a line of its own under the label (the narrow cells of Small Icon).
    void SetCodeBelow(bool below) { codeBelow_ = below; }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (maxWidth_ > 0) {
            size.setWidth(qMin(size.width(), maxWidth_));
        }
        return size;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString line = index.data(TokenListModel::kGlanceLineRole).toString();
        if (line.isEmpty()) {
            return;
        }
        const bool underIcon =
            option->decorationPosition == QStyleOptionViewItem::Top || codeBelow_;
        // One line under the icon: never broken inside the code.
        QString unbroken = line;
        unbroken.replace(QChar(' '), QChar(QChar::Nbsp));
        if (!underIcon && maxWidth_ > 0) {
            // In a narrow cell the label gives way: the code and its time stay whole.
            const QString after = QString("   ") + unbroken;
            const int room = maxWidth_ - option->decorationSize.width() - 16 -
                             option->fontMetrics.horizontalAdvance(after);
            option->text =
                option->fontMetrics.elidedText(option->text, Qt::ElideRight, qMax(room, 0));
        }
        option->text += (underIcon ? QChar(QChar::LineSeparator) : QString("   ")) + unbroken;
    }

private:
    int maxWidth_ = 0;
    bool codeBelow_ = false;
};

}  // namespace

void TokenListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // QListView's own events number the items otherwise; the token items are told here.
    QAbstractItemView::currentChanged(current, previous);
    if (hasFocus()) {
        NotifyTokenItem(this, current, QAccessible::Focus);
    }
}

void TokenListView::selectionChanged(const QItemSelection& selected,
                                     const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    NotifyTokenItem(this, selected.indexes().value(0), QAccessible::SelectionAdd);
}

namespace {

// The view's own focus is told after its focus-in handler: the token under the cursor follows it,
// so that the token is what a screen reader presents last.
void NotifyCurrentTokenLater(QAbstractItemView* view) {
    QMetaObject::invokeMethod(
        view,
        [view] {
            if (view->hasFocus()) {
                NotifyTokenItem(view, view->currentIndex(), QAccessible::Focus);
            }
        },
        Qt::QueuedConnection);
}

}  // namespace

void TokenListView::focusInEvent(QFocusEvent* event) {
    QListView::focusInEvent(event);
    NotifyCurrentTokenLater(this);
}

void TokenDetailView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    viewport()->update();  // the whole row shows the focus
    if (hasFocus()) {
        NotifyTokenItem(this, current, QAccessible::Focus);
    }
}

void TokenDetailView::selectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);
    NotifyTokenItem(this, selected.indexes().value(0), QAccessible::SelectionAdd);
}

void TokenDetailView::focusInEvent(QFocusEvent* event) {
    QTreeView::focusInEvent(event);
    NotifyCurrentTokenLater(this);
}

TokenListWidget::TokenListWidget(const StringTable& strings, QWidget* parent)
    : QWidget(parent),
      model_(strings),
      selection_(&model_),
      stack_(new QStackedWidget(this)),
      list_(new TokenListView(stack_)),
      emptyNote_(new QLabel(Text(strings, StringId::NoTokens), this)) {
    setAccessibleName(Text(strings, StringId::TokenListName));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);

    list_->setObjectName("tokenList");
    list_->setModel(&model_);
    list_->setSelectionModel(&selection_);
    list_->setModelColumn(TokenListModel::LabelColumn);
    delegate_ = new GlanceDelegate(list_);
    list_->setItemDelegate(delegate_);
    // The first screenful is painted before the rest of a long list is laid out.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(48);
    SetUpView(list_);
    connect(&selection_, &QItemSelectionModel::selectionChanged, this,
            &TokenListWidget::selectionChanged);

    emptyNote_->setObjectName("emptyNote");
    emptyNote_->setAlignment(Qt::AlignCenter);
    emptyNote_->setWordWrap(true);
    emptyNote_->setAttribute(Qt::WA_TransparentForMouseEvents);
    emptyNote_->setStyleSheet("color: #505050;");  // 8:1 on the white list
    emptyNote_->hide();

    mode_ = ViewMode::Detail;  // so that the first SetViewMode applies the icon view
    SetViewMode(ViewMode::Icon);
}

void TokenListWidget::SetUpView(QAbstractItemView* view) {
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFrameShape(QFrame::NoFrame);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setAccessibleName(accessibleName());
    Watch(view);
    stack_->addWidget(view);
}

QTreeView* TokenListWidget::DetailView() {
    if (detail_ == nullptr) {
        // Made when first shown: most runs never switch to it.
        detail_ = new TokenDetailView(stack_);
        detail_->setObjectName("tokenDetail");
        detail_->setModel(&model_);
        detail_->setSelectionModel(&selection_);
        detail_->setRootIsDecorated(false);
        detail_->setItemsExpandable(false);
        detail_->setUniformRowHeights(true);
        detail_->setAllColumnsShowFocus(true);
        detail_->setIconSize(QSize(16, 16));
        detail_->header()->setStretchLastSection(true);
        detail_->header()->setSectionsMovable(false);
        detail_->setColumnHidden(TokenListModel::GlanceColumn, !glanceShown_);
        // The code beside the label, where it is read first and never scrolled out of view.
        detail_->header()->moveSection(TokenListModel::GlanceColumn, 1);
        SetUpView(detail_);
        // The rows the search hides in the list.
        for (int row = 0; row < model_.rowCount(); ++row) {
            detail_->setRowHidden(row, QModelIndex(), list_->isRowHidden(row));
        }
    }
    return detail_;
}

void TokenListWidget::SetRowHidden(int row, bool hidden) {
    list_->setRowHidden(row, hidden);
    if (detail_ != nullptr) {
        detail_->setRowHidden(row, QModelIndex(), hidden);
    }
}

void TokenListWidget::Watch(QAbstractItemView* view) {
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    view->viewport()->grabGesture(Qt::TapAndHoldGesture);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
        if (SelectedIndex() >= 0) {
            emit contextMenuRequested(view->viewport()->mapToGlobal(pos));
        }
    });
}

bool TokenListWidget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                key->modifiers() == Qt::NoModifier) {
                if (SelectedIndex() >= 0) {
                    emit otpRequested();
                }
                return true;
            }
            break;
        }
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                if (SelectedIndex() >= 0) {
                    emit otpRequested();
                }
                return true;
            }
            break;
        }
        case QEvent::Gesture: {
            auto* gestures = static_cast<QGestureEvent*>(event);
            if (auto* hold =
                    static_cast<QTapAndHoldGesture*>(gestures->gesture(Qt::TapAndHoldGesture))) {
                if (hold->state() == Qt::GestureFinished && SelectedIndex() >= 0) {
                    emit contextMenuRequested(hold->position().toPoint());
                }
                gestures->accept(hold);
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void TokenListWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    emptyNote_->setGeometry(rect().adjusted(16, 0, -16, 0));
    FitGrid();
}

void TokenListWidget::FitGrid() {
    auto* delegate = static_cast<GlanceDelegate*>(delegate_);
    if (mode_ == ViewMode::Detail || mode_ == ViewMode::Icon) {
        delegate->SetMaxWidth(0);
        delegate->SetCodeBelow(false);
        return;  // icons keep their grid: labels wrap to two lines under them
    }
    const QFontMetrics metrics = fontMetrics();
    const int unit = metrics.averageCharWidth();
    const int room = qMax(60, list_->viewport()->width() - 4);
    const int line = qMax(22, metrics.height() + 6);
    int maxWidth = room;
    if (mode_ == ViewMode::SmallIcon) {
        // Small icons side by side in cells of one width, row after row (the code at a glance
        // needs a second line); a longer label ends in an ellipsis.
        const int cell = qMin(room, glanceShown_ ? qMax(140, 21 * unit) : qMax(110, 17 * unit));
        const QSize grid(cell, glanceShown_ ? 2 * metrics.height() + 8 : line);
        if (list_->gridSize() != grid) {
            list_->setGridSize(grid);
        }
        maxWidth = cell - 4;
    } else if (list_->gridSize().isValid()) {
        // A list: one token a line, as wide as the view.
        list_->setGridSize(QSize());
    }
    delegate->SetMaxWidth(maxWidth);
    delegate->SetCodeBelow(mode_ == ViewMode::SmallIcon);
    list_->doItemsLayout();
}

void TokenListWidget::SetGlanceShown(bool shown) {
    if (shown == glanceShown_) {
        return;
    }
    glanceShown_ = shown;
    if (detail_ != nullptr) {
        detail_->setColumnHidden(TokenListModel::GlanceColumn, !shown);
    }
    // The grid again for the room the codes take.
    const ViewMode mode = mode_;
    mode_ = mode == ViewMode::Detail ? ViewMode::Icon : ViewMode::Detail;
    SetViewMode(mode);
}

void TokenListWidget::UpdateEmptyNote() {
    emptyNote_->setVisible(model_.rowCount() == 0);
    emptyNote_->raise();
}

void TokenListWidget::SetRows(std::vector<TokenRow> rows) {
    model_.SetRows(std::move(rows));
    selection_.clear();
    UpdateEmptyNote();
    if (mode_ == ViewMode::Detail) {
        FitColumns();
    }
    FitGrid();
}

void TokenListWidget::FitColumns() {
    // Label and Serial Number as wide as their texts, within a share of the width; User Name
    // takes the rest.
    // Measured over every row, shown or hidden by the search, so that the widths do not depend
    // on the search or on whether the table has been laid out yet.
    QTreeView* detail = DetailView();
    const int available = qMax(detail->viewport()->width(), width());
    const int caps[] = {available * 2 / 5, available * 3 / 10};
    const QFontMetrics metrics = detail->fontMetrics();
    const QFontMetrics header = detail->header()->fontMetrics();
    for (int column : {TokenListModel::LabelColumn, TokenListModel::SerialColumn}) {
        int widest = header.horizontalAdvance(
                         model_.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
                     16;
        for (int row = 0; row < model_.rowCount(); ++row) {
            const QString text = model_.data(model_.index(row, column), Qt::DisplayRole).toString();
            const int icon = column == TokenListModel::LabelColumn ? 16 + 6 : 0;
            widest = qMax(widest, metrics.horizontalAdvance(text) + icon + 12);
        }
        detail->setColumnWidth(column, qMin(widest, qMax(caps[column], 60)));
    }
}

void TokenListWidget::RemoveRow(int index) {
    model_.RemoveRow(index);
    selection_.clearSelection();
    UpdateEmptyNote();
}

void TokenListWidget::SetRowLabel(int index, const QString& label) {
    model_.SetRowLabel(index, label);
    // The token's item keeps its identity: a screen reader that cached its name is told the new
    // one.
    NotifyTokenItem(CurrentView(), model_.index(index, TokenListModel::LabelColumn),
                    QAccessible::NameChanged);
}

int TokenListWidget::SelectedIndex() const {
    const QModelIndexList rows = selection_.selectedRows(TokenListModel::LabelColumn);
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TokenListWidget::Select(int index) {
    if (index < 0 || index >= model_.rowCount()) {
        selection_.clearSelection();
        return;
    }
    const QModelIndex cell = model_.index(index, TokenListModel::LabelColumn);
    selection_.setCurrentIndex(cell,
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    CurrentView()->scrollTo(cell, QAbstractItemView::EnsureVisible);
}

QAbstractItemView* TokenListWidget::CurrentView() const {
    return mode_ == ViewMode::Detail && detail_ != nullptr
               ? static_cast<QAbstractItemView*>(detail_)
               : static_cast<QAbstractItemView*>(list_);
}

void TokenListWidget::SetViewMode(ViewMode mode) {
    if (mode == mode_) {
        return;
    }
    const bool hadFocus = CurrentView()->hasFocus();
    mode_ = mode;
    const int unit = fontMetrics().averageCharWidth();
    const int line = fontMetrics().height();
    switch (mode) {
        case ViewMode::Icon:
            list_->setViewMode(QListView::IconMode);
            // Set again: once a flow was set, a view mode no longer brings its own.
            list_->setFlow(QListView::LeftToRight);
            list_->setIconSize(QSize(32, 32));
            // Two lines of label, and the code at a glance under them.
            list_->setGridSize(QSize(glanceShown_ ? qMax(100, 16 * unit) : qMax(84, 13 * unit),
                                     32 + (glanceShown_ ? 3 : 2) * line + 14));
            list_->setWordWrap(true);
            list_->setTextElideMode(Qt::ElideRight);
            list_->setSpacing(0);
            break;
        case ViewMode::SmallIcon:
            list_->setViewMode(QListView::ListMode);
            list_->setFlow(QListView::LeftToRight);
            list_->setWrapping(true);
            list_->setIconSize(QSize(16, 16));
            list_->setWordWrap(false);
            list_->setTextElideMode(Qt::ElideRight);
            list_->setSpacing(0);
            break;
        case ViewMode::List:
            list_->setViewMode(QListView::ListMode);
            list_->setFlow(QListView::TopToBottom);
            list_->setWrapping(false);
            list_->setIconSize(QSize(16, 16));
            list_->setWordWrap(false);
            list_->setTextElideMode(Qt::ElideRight);
            list_->setSpacing(2);
            break;
        case ViewMode::Detail:
            break;
    }
    if (mode == ViewMode::Icon) {
        list_->setWrapping(true);
    }
    if (mode != ViewMode::Detail) {
        list_->setResizeMode(QListView::Adjust);
        list_->setMovement(QListView::Static);
        list_->setUniformItemSizes(false);  // each label keeps its own width
    }
    if (mode == ViewMode::Detail) {
        FitColumns();
    }
    FitGrid();
    stack_->setCurrentWidget(CurrentView());
    setFocusProxy(CurrentView());
    if (hadFocus) {
        CurrentView()->setFocus();
    }
    const QModelIndex current = selection_.currentIndex();
    if (current.isValid()) {
        CurrentView()->scrollTo(current, QAbstractItemView::EnsureVisible);
    }
    emit viewModeChanged();
}

}  // namespace zentrova
