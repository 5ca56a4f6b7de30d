/*
 * Gives the program's own widgets accessible roles through a Qt accessibility factory. Token list
 * and detail views become lists whose children are their shown rows, flagged labels become alerts,
 * and menu actions whose text ends in a mnemonic get entries read without it. TokenView creates
 * one TokenItem per row on demand, registers it with Qt and deletes it when the row's token
 * changes or the view's interface goes. Announce and NotifyTokenItem send events through Send,
 * which passes each one to an optional listener and then to Qt.
 */
#include "gui/accessible_roles.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTreeView>
#include <QWidget>
#include <map>

#include "gui/gui_text.h"

namespace zentrova {
namespace {

// The label property that MakeAnnouncer sets and the factory reads to pick Announcer.
constexpr char kAnnouncerProperty[] = "zentrovaAnnouncer";
// Shared by all views. nullptr means events go only to Qt.
AccessibleEventListener listener = nullptr;

// Each event reaches the listener first, when one is set, and always reaches Qt.
void Send(QAccessibleEvent* event) {
    if (listener != nullptr) {
        listener(event);
    }
    QAccessible::updateAccessibility(event);
}

// Only QListView and QTreeView can hide rows; any other view counts every row as shown.
bool IsRowHidden(const QAbstractItemView* view, int row) {
    if (const auto* list = qobject_cast<const QListView*>(view)) {
        return list->isRowHidden(row);
    }
    if (const auto* tree = qobject_cast<const QTreeView*>(view)) {
        return tree->isRowHidden(row, QModelIndex());
    }
    return false;
}

// One token: a row of the model, whatever the view shows of it in its columns.
class TokenItem : public QAccessibleInterface {
public:
    // QPointer turns null when the view is deleted. The persistent index follows its row through
    // moves and becomes invalid when the row is removed.
    TokenItem(QAbstractItemView* view, const QModelIndex& index) : view_(view), index_(index) {}

    // -1 once the row is gone, so a cache lookup by row never matches it.
    int Row() const { return index_.isValid() ? index_.row() : -1; }

    bool isValid() const override { return view_ != nullptr && index_.isValid(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return view_ != nullptr ? view_->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(view_.data());
    }
    QAccessibleInterface* child(int /*index*/) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface* /*child*/) const override { return -1; }
    QAccessibleInterface* childAt(int /*x*/, int /*y*/) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    // The name is column 0's spoken-name role, falling back to column 0's display text. The
    // description takes columns from 1 on, skipping those whose header is spoken in the name and
    // any empty cell, joined as "header: cell". For example: "Issuer: Mail, Type: TOTP".
    QString text(QAccessible::Text type) const override {
        if (!isValid()) {
            return {};
        }
        const QAbstractItemModel* model = index_.model();
        auto cell = [&](int column) {
            return model->index(index_.row(), column).data(Qt::DisplayRole).toString();
        };
        auto header = [&](int column) {
            return model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        };
        switch (type) {
            case QAccessible::Name: {
                const QString spoken =
                    model->index(index_.row(), 0).data(kTokenSpokenNameRole).toString();
                return spoken.isEmpty() ? cell(0) : spoken;
            }
            case QAccessible::Description: {
                QStringList parts;
                for (int column = 1; column < model->columnCount(); ++column) {
                    if (model->headerData(column, Qt::Horizontal, kColumnSpokenInNameRole)
                            .toBool()) {
                        continue;
                    }
                    if (!cell(column).isEmpty()) {
                        parts << header(column) + ": " + cell(column);
                    }
                }
                return parts.join(", ");
            }
            default:
                return {};
        }
    }
    void setText(QAccessible::Text /*type*/, const QString& /*text*/) override {}

    // Uses column 0's rectangle, widened in a tree to the whole viewport width, then mapped to
    // screen coordinates.
    QRect rect() const override {
        if (!isValid()) {
            return {};
        }
        QRect cell = view_->visualRect(view_->model()->index(index_.row(), 0));
        if (qobject_cast<QTreeView*>(view_.data()) != nullptr) {
            cell.setRight(view_->viewport()->width() - 1);  // the whole row
        }
        return QRect(view_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.focusable = true;
        // A row is current by row number alone, whatever column the current index is in.
        const QModelIndex current = view_->currentIndex();
        const bool isCurrent = current.isValid() && current.row() == index_.row();
        state.selected = view_->selectionModel() != nullptr &&
                         view_->selectionModel()->isRowSelected(index_.row(), QModelIndex());
        // Only the view that shows and has the focus has a focused item.
        state.focused = isCurrent && view_->isVisible() && view_->hasFocus();
        state.active = state.focused;
        if (!view_->isVisible() || IsRowHidden(view_, index_.row())) {
            state.invisible = true;
        }
        // Offscreen when column 0's rectangle lies outside the viewport, e.g. a row scrolled out
        // of view.
        const QRect shown = view_->viewport()->rect();
        if (!shown.intersects(view_->visualRect(view_->model()->index(index_.row(), 0)))) {
            state.offscreen = true;
        }
        return state;
    }

private:
    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// A token list or table: a list whose children are the shown tokens.
class TokenView : public QAccessibleWidget {
public:
    explicit TokenView(QAbstractItemView* view) : QAccessibleWidget(view, QAccessible::List) {}
    // The items are registered with Qt by Id and owned through that registry, so each one must be
    // deleted here.
    ~TokenView() override {
        for (const auto& [row, id] : items_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    QAbstractItemView* View() const { return static_cast<QAbstractItemView*>(widget()); }

    // The rows the search leaves, in order.
    QList<int> ShownRows() const {
        QList<int> rows;
        if (View()->model() == nullptr) {
            return rows;
        }
        const int count = View()->model()->rowCount();
        for (int row = 0; row < count; ++row) {
            if (!IsRowHidden(View(), row)) {
                rows << row;
            }
        }
        return rows;
    }

    // Out-of-range rows give nullptr. For example, after row 1 is removed, the item cached under
    // row 3 follows its token to row 2, so Row() no longer matches: that item is deleted and a new
    // one is made for row 3.
    QAccessibleInterface* Item(int row) const {
        QAbstractItemModel* model = View()->model();
        if (model == nullptr || row < 0 || row >= model->rowCount()) {
            return nullptr;
        }
        // Kept while the row stays the same token; after a change the item is made again.
        auto found = items_.find(row);
        if (found != items_.end()) {
            auto* item = static_cast<TokenItem*>(QAccessible::accessibleInterface(found->second));
            if (item != nullptr && item->isValid() && item->Row() == row) {
                return item;
            }
            QAccessible::deleteAccessibleInterface(found->second);
            items_.erase(found);
        }
        auto* item = new TokenItem(View(), model->index(row, 0));
        items_[row] = QAccessible::registerAccessibleInterface(item);
        return item;
    }

    // Child positions count only shown rows. With rows 0, 2 and 5 shown, childCount is 3 and
    // child(1) is the item of row 2.
    int childCount() const override { return static_cast<int>(ShownRows().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<int> rows = ShownRows();
        return index >= 0 && index < rows.size() ? Item(rows[index]) : nullptr;
    }
    // Finds only items already made. An item whose row is now hidden gives -1 from indexOf.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [row, id] : items_) {
            if (QAccessible::accessibleInterface(id) == child) {
                return static_cast<int>(ShownRows().indexOf(row));
            }
        }
        return -1;
    }
    // nullptr unless the view has the focus and its current row is valid and shown.
    QAccessibleInterface* focusChild() const override {
        const QModelIndex current = View()->currentIndex();
        if (!View()->hasFocus() || !current.isValid() || IsRowHidden(View(), current.row())) {
            return nullptr;
        }
        return Item(current.row());
    }
    // x and y are screen coordinates, mapped into the viewport before the hit test.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = View()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = View()->indexAt(local);
        return index.isValid() ? Item(index.row()) : nullptr;
    }

private:
    // mutable because Qt calls the const methods, which create and drop items on demand.
    mutable std::map<int, QAccessible::Id> items_;
};

// A message line: an alert, named by its message.
class Announcer : public QAccessibleWidget {
public:
    // The label's current text is its accessible name, so the alert reads as its message.
    explicit Announcer(QLabel* label) : QAccessibleWidget(label, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text type) const override {
        if (type == QAccessible::Name) {
            return static_cast<QLabel*>(widget())->text();
        }
        return QAccessibleWidget::text(type);
    }
};

// A menu entry whose text carries its mnemonic in parentheses, as Chinese texts do ("签名(&S)"):
// Qt's own entry would be read as "签名(S)". Everything else is what Qt's entry does; the menu
// that owns it is the visible one of the menus that hold the action (the same action sits in the
// menu bar's menu and in the context menu).
class MenuEntry : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // QPointer lets every method see that the action has been deleted.
    explicit MenuEntry(QAction* action) : action_(action) {}

    // Also invalid while no menu or menu bar holds the action.
    bool isValid() const override { return action_ != nullptr && Owner() != nullptr; }
    QObject* object() const override { return action_; }
    QWindow* window() const override {
        QWidget* owner = Owner();
        return owner != nullptr ? owner->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(Owner());
    }
    // A submenu is the entry's only child, at index 0.
    QAccessibleInterface* child(int index) const override {
        return index == 0 && action_->menu() != nullptr
                   ? QAccessible::queryAccessibleInterface(action_->menu())
                   : nullptr;
    }
    int childCount() const override { return action_->menu() != nullptr ? 1 : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return child != nullptr && action_->menu() != nullptr && child->object() == action_->menu()
                   ? 0
                   : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        QAccessibleInterface* menu = child(0);
        return menu != nullptr && menu->rect().contains(x, y) ? menu : nullptr;
    }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    // The name is the text without its mnemonic. The accelerator is the shortcut in the platform's
    // text.
    QString text(QAccessible::Text type) const override {
        switch (type) {
            case QAccessible::Name:
                return WithoutMnemonic(action_->text());
            case QAccessible::Accelerator:
                return action_->shortcut().toString(QKeySequence::NativeText);
            default:
                return {};
        }
    }
    void setText(QAccessible::Text /*type*/, const QString& /*text*/) override {}
    // Geometry is in the owner's coordinates and is moved to the screen. Without an owner the
    // rectangle is empty.
    QRect rect() const override {
        QWidget* owner = Owner();
        QRect area;
        if (auto* bar = qobject_cast<QMenuBar*>(owner)) {
            area = bar->actionGeometry(action_);
        } else if (auto* menu = qobject_cast<QMenu*>(owner)) {
            area = menu->actionGeometry(action_);
        }
        return owner != nullptr ? area.translated(owner->mapToGlobal(QPoint(0, 0))) : area;
    }
    QAccessible::Role role() const override {
        return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
    }
    QAccessible::State state() const override {
        QAccessible::State state;
        QWidget* owner = Owner();
        // Invisible when there is no owner, when the owner is hidden, or when the action is
        // hidden.
        state.invisible = owner == nullptr || !owner->isVisible() || !action_->isVisible();
        if (auto* bar = qobject_cast<QMenuBar*>(owner)) {
            state.focused = bar->activeAction() == action_;
        } else if (auto* menu = qobject_cast<QMenu*>(owner)) {
            state.focused = menu->activeAction() == action_;
        }
        state.focusable = !action_->isSeparator();
        state.disabled = action_->isSeparator() || !action_->isEnabled();
        state.checkable = action_->isCheckable();
        state.checked = action_->isChecked();
        return state;
    }
    // Only the action interface is offered; every other type gives nullptr.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    // One action per entry: show-menu for an entry with a submenu, press for any other. Separators
    // have none.
    QStringList actionNames() const override {
        if (action_ == nullptr || action_->isSeparator()) {
            return {};
        }
        return {action_->menu() != nullptr ? showMenuAction() : pressAction()};
    }
    // Does nothing for a deleted or disabled action. Show-menu hides a submenu that is showing;
    // otherwise it makes the entry active in its owner.
    void doAction(const QString& name) override {
        if (action_ == nullptr || !action_->isEnabled()) {
            return;
        }
        if (name == pressAction()) {
            action_->trigger();
        } else if (name == showMenuAction()) {
            if (action_->menu() != nullptr && action_->menu()->isVisible()) {
                action_->menu()->hide();
            } else if (auto* bar = qobject_cast<QMenuBar*>(Owner())) {
                bar->setActiveAction(action_);
            } else if (auto* menu = qobject_cast<QMenu*>(Owner())) {
                menu->setActiveAction(action_);
            }
        }
    }
    QStringList keyBindingsForAction(const QString& /*name*/) const override { return {}; }

private:
    // The visible menu or menu bar that holds the action, else the first that does.
    QWidget* Owner() const {
        if (action_ == nullptr) {
            return nullptr;
        }
        QWidget* first = nullptr;
        for (QObject* holder : action_->associatedObjects()) {
            if (qobject_cast<QMenu*>(holder) == nullptr &&
                qobject_cast<QMenuBar*>(holder) == nullptr) {
                continue;
            }
            auto* widget = static_cast<QWidget*>(holder);
            if (widget->isVisible()) {
                return widget;
            }
            if (first == nullptr) {
                first = widget;
            }
        }
        return first;
    }

    QPointer<QAction> action_;
};

// Qt calls this for each object that needs an interface, and nullptr leaves the choice to Qt's own
// factories. The action case comes first because a QAction is not a widget, and it applies only
// when the class name is exactly QAction.
QAccessibleInterface* ProgramAccessible(const QString& className, QObject* object) {
    if (auto* action = qobject_cast<QAction*>(object); action != nullptr &&
                                                       className == QLatin1String("QAction") &&
                                                       HasAppendedMnemonic(action->text())) {
        return new MenuEntry(action);
    }
    if (object == nullptr || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    // Class names are compared with their namespace, e.g. "zentrova::MainWindow".
    if (className == QLatin1String("zentrova::MainWindow")) {
        // The window role, which AT-SPI presents as a frame.
        return new QAccessibleWidget(widget, QAccessible::Window);
    }
    if (className == QLatin1String("zentrova::TokenListView") ||
        className == QLatin1String("zentrova::TokenDetailView")) {
        return new TokenView(static_cast<QAbstractItemView*>(widget));
    }
    if (className == QLatin1String("zentrova::CountdownBar")) {
        // A progress bar that reports its text; a value interface would offer to raise and
        // lower it.
        return new QAccessibleWidget(widget, QAccessible::ProgressBar);
    }
    // Only labels marked by MakeAnnouncer; any other label keeps Qt's interface.
    if (className == QLatin1String("QLabel") && widget->property(kAnnouncerProperty).toBool()) {
        return new Announcer(static_cast<QLabel*>(widget));
    }
    return nullptr;
}

}  // namespace

// The static initializer runs once, so repeated calls, such as one from each MakeAnnouncer,
// install the factory only once.
void InstallAccessibleRoles() {
    static const bool installed = [] {
        QAccessible::installFactory(ProgramAccessible);
        return true;
    }();
    (void)installed;
}

// Replaces any earlier listener; nullptr removes it.
void SetAccessibleEventListener(AccessibleEventListener newListener) {
    listener = newListener;
}

// The factory is installed first, so the label gets its Announcer interface once one is queried.
// It shows plain text and stays hidden until Announce gives it a message.
void MakeAnnouncer(QLabel* label) {
    InstallAccessibleRoles();
    label->setProperty(kAnnouncerProperty, true);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
}

// Empty text only hides the line and sends no event.
void Announce(QLabel* label, const QString& text) {
    label->setText(text);
    if (text.isEmpty()) {
        label->hide();
        return;
    }
    // The new name first, then shown anew, so that a screen reader presents the alert with its
    // message even when the same line showed another before.
    QAccessibleEvent name(label, QAccessible::NameChanged);
    Send(&name);
    label->hide();
    label->show();
    QAccessibleEvent alert(label, QAccessible::Alert);
    Send(&alert);
}

// dynamic_cast because the view's interface need not be a TokenView. A hidden row has no item.
QAccessibleInterface* TokenItemAccessible(QAbstractItemView* view, int row) {
    auto* tokens = dynamic_cast<TokenView*>(QAccessible::queryAccessibleInterface(view));
    if (tokens == nullptr || IsRowHidden(view, row)) {
        return nullptr;
    }
    return tokens->Item(row);
}

void NotifyTokenItem(QAbstractItemView* view, const QModelIndex& index, QAccessible::Event type) {
    // Told whether or not a bridge listens now: a listener may be installed at any time.
    if (!index.isValid() || !view->isVisible()) {
        return;
    }
    // nullptr when the row is hidden or the view's interface is not a TokenView; no event is sent
    // then.
    if (QAccessibleInterface* item = TokenItemAccessible(view, index.row())) {
        QAccessibleEvent event(item, type);
        Send(&event);
    }
}

}  // namespace zentrova
