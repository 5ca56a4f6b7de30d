#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include <QAbstractItemView>
#include "app/key_links.h"
#include "gui/accessible_roles.h"
#include "gui/art.h"
#include "gui/backup_dialog.h"
#include "gui/gui_text.h"
#include "gui/import_dialog.h"
#include "gui/key_link_dialogs.h"
#include "gui/window_placement.h"
#include "otp/clock.h"
#include "otp/secure_memory.h"

namespace zentrova {

namespace {

// The factory first: an interface asked for while the widgets are made is kept for good.
const StringTable& WithAccessibleRoles(const StringTable& strings) {
    InstallAccessibleRoles();
    return strings;
}

}  // namespace

MainWindow::MainWindow(const StringTable& strings, const OemModule& oem, QWidget* parent)
    : QWidget(parent),
      strings_(WithAccessibleRoles(strings)),
      oem_(oem),
      banner_(new BannerWidget(BannerPixmap(), oem.logo, this)),
      client_(new QStackedWidget(this)),
      listHost_(new QWidget(client_)),
      search_(new QLineEdit(listHost_)),
      noMatch_(new QLabel(listHost_)),
      listNote_(new QLabel(listHost_)),
      list_(new TokenListWidget(strings, listHost_)),
      softKeys_(new SoftKeyBar(strings, this)),
      back_(new QShortcut(QKeySequence(Qt::Key_Escape), this)),
      copy_(new QShortcut(QKeySequence::Copy, this)),
      find_(new QShortcut(QKeySequence::Find, this)),
      openMenu_(new QShortcut(QKeySequence(Qt::Key_F10), this)),
      delete_(new QShortcut(QKeySequence::Delete, this)),
      properties_(new QShortcut(QKeySequence(Qt::Key_F2), this)),
      quit_(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this)),
      contextMenu_(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this)),
      menuKey_(new QShortcut(QKeySequence(Qt::Key_Menu), this)) {
    InstallAccessibleRoles();
    setObjectName("mainWindow");
    setWindowTitle(Text(strings, StringId::AppTitle));
    setWindowIcon(ApplicationIcon());
    // In logical pixels: the same share of the screen at any scale. The session places the window
    // on the screen before it shows.
    resize(kDefaultSize);
    setMinimumSize(kMinimumSize);
    setAcceptDrops(true);

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    listHost_->setPalette(white);
    listHost_->setAutoFillBackground(true);
    auto* hostLayout = new QVBoxLayout(listHost_);
    hostLayout->setContentsMargins(0, 4, 0, 0);  // the list starts 5 pixels under the banner
    search_->setObjectName("search");
    search_->setPlaceholderText(Text(strings, StringId::SearchPlaceholder));
    search_->setAccessibleName(Text(strings, StringId::SearchName));
    search_->setClearButtonEnabled(true);
    // The clear button is an action of the field; a screen reader reads its text.
    for (QAction* action : search_->actions()) {
        action->setText(Text(strings, StringId::ClearSearch));
        action->setToolTip(Text(strings, StringId::ClearSearch));
    }
    for (QWidget* button : search_->findChildren<QWidget*>()) {
        button->setAccessibleName(Text(strings, StringId::ClearSearch));
    }
    search_->installEventFilter(this);
    noMatch_->setObjectName("noMatch");
    MakeAnnouncer(noMatch_);
    listNote_->setObjectName("listNote");
    MakeAnnouncer(listNote_);
    listNoteTimer_.setSingleShot(true);
    listNoteTimer_.setInterval(6000);
    connect(&listNoteTimer_, &QTimer::timeout, this, [this] { Announce(listNote_, {}); });
    auto* searchLayout = new QVBoxLayout;
    searchLayout->setContentsMargins(4, 0, 4, 4);
    searchLayout->addWidget(search_);
    searchLayout->addWidget(noMatch_);
    searchLayout->addWidget(listNote_);
    hostLayout->addLayout(searchLayout);
    hostLayout->addWidget(list_);
    listHost_->setFocusProxy(list_);
    connect(search_, &QLineEdit::textChanged, this, [this] { ApplySearch(); });
    // The list filled again (a new token, a deletion, another program's change) keeps the filter.
    connect(&list_->Model(), &QAbstractItemModel::modelReset, this, [this] { ApplySearch(); });
    connect(&list_->Model(), &QAbstractItemModel::rowsInserted, this, [this] { ApplySearch(); });
    connect(list_, &TokenListWidget::viewModeChanged, this, [this] {
        ApplySearch();
        SetTabOrder();  // the detail table is made when first shown
    });
    connect(list_, &TokenListWidget::selectionChanged, this, [this] {
        const int selected = list_->SelectedIndex();
        if (selected >= 0 && list_->ListView()->isRowHidden(selected)) {
            ApplySearch();  // moves the selection to a token the user can see
        }
    });
    connect(find_, &QShortcut::activated, this, [this] {
        if (IsResultShown()) {
            RunCommand(CommandId::Back);
        }
        search_->setFocus(Qt::ShortcutFocusReason);
        search_->selectAll();
    });

    client_->addWidget(listHost_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(banner_);
    layout->addWidget(client_, 1);
    layout->addWidget(softKeys_);

    countdown_.setInterval(1000);
    connect(&countdown_, &QTimer::timeout, this, &MainWindow::OnTick);
    // Single shots, each set to the next whole second: the times shown change with the clock's.
    glanceTimer_.setSingleShot(true);
    glanceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&glanceTimer_, &QTimer::timeout, this, [this] { OnGlanceTick(); });
    connect(client_, &QStackedWidget::currentChanged, this, [this] { UpdateGlance(); });
    // New rows (another token, another program's change, an unlock) have their codes at once.
    connect(&list_->Model(), &QAbstractItemModel::modelReset, this, [this] {
        glanceTimer_.stop();
        QMetaObject::invokeMethod(
            this, [this] { UpdateGlance(); }, Qt::QueuedConnection);
    });

    back_->setEnabled(false);
    connect(back_, &QShortcut::activated, this, [this] { RunCommand(CommandId::Back); });
    connect(copy_, &QShortcut::activated, this, [this] { RunCommand(CommandId::Copy); });
    // Conventional keys for the commands of the list; the menus name the same commands.
    connect(openMenu_, &QShortcut::activated, this, &MainWindow::OpenMenu);
    connect(delete_, &QShortcut::activated, this, [this] { RunCommand(CommandId::Delete); });
    connect(properties_, &QShortcut::activated, this,
            [this] { RunCommand(CommandId::Properties); });
    connect(quit_, &QShortcut::activated, this, [this] { RunCommand(CommandId::Exit); });
    connect(contextMenu_, &QShortcut::activated, this, &MainWindow::OpenContextMenu);
    connect(menuKey_, &QShortcut::activated, this, &MainWindow::OpenContextMenu);
    qApp->installEventFilter(this);

    connect(list_, &TokenListWidget::otpRequested, this, [this] { RunCommand(CommandId::Otp); });
    connect(list_, &TokenListWidget::contextMenuRequested, this,
            [this](const QPoint& at) { ShowContextMenu(at); });
    SetTabOrder();
    list_->setFocus();
}

void MainWindow::UpdateGlance() {
    if (controller_ == nullptr) {
        return;
    }
    const bool on = controller_->Context().settings.CodesAtGlance();
    list_->SetGlanceShown(on);
    const bool showing = on && !controller_->IsLocked() && isVisible() && !isMinimized() &&
                         client_->currentWidget() == listHost_;
    if (!showing) {
        // Nothing computed or kept while nobody can see it.
        glanceTimer_.stop();
        if (list_->Model().HasGlance()) {
            list_->Model().SetGlance({}, 0);
        }
        return;
    }
    if (!glanceTimer_.isActive()) {
        OnGlanceTick(true);
    }
}

void MainWindow::OnGlanceTick(bool recompute) {
    const int64_t now = CurrentTime();
    TokenListModel& model = list_->Model();
    const std::optional<int64_t> ends = model.GlanceEnds();
    if (recompute || (ends && now >= *ends)) {
        std::vector<MainController::GlanceCode> computed = controller_->GlanceCodes();
        std::vector<TokenListModel::GlanceCode> codes;
        codes.reserve(computed.size());
        for (MainController::GlanceCode& code : computed) {
            codes.push_back({code.row, GroupedDigits(ToQString(code.code)), code.validUntil});
            Wipe(code.code);
        }
        model.SetGlance(std::move(codes), now);
        // The focused token's name changed with its code: a screen reader hears the new one.
        const int current = list_->SelectedIndex();
        if (current >= 0 && model.GlanceEnds()) {
            NotifyTokenItem(list_->CurrentView(), model.index(current, 0),
                            QAccessible::NameChanged);
        }
    } else {
        model.SetGlanceTime(now);
    }
    if (!model.HasGlance()) {
        return;  // no time-based token: nothing to count (a new list starts it again)
    }
    const qint64 intoSecond = QDateTime::currentMSecsSinceEpoch() % 1000;
    glanceTimer_.start(static_cast<int>(1000 - intoSecond) + 5);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    UpdateGlance();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    UpdateGlance();
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        UpdateGlance();
    }
}

void MainWindow::SetTabOrder() {
    // Tab runs down the window: the search, the list (or the result's value), then the soft keys
    // from left to right, and round again.
    // The views themselves: Qt orders only widgets that take the focus, not their proxies.
    QList<QWidget*> chain{search_, list_->ListView()};
    if (list_->HasDetailView()) {
        chain << list_->DetailView();
    }
    if (result_ != nullptr) {
        chain << result_->ValueLine();
    }
    chain << softKeys_->LeftKey() << softKeys_->RightKey() << search_;
    for (int i = 0; i + 1 < chain.size(); ++i) {
        setTabOrder(chain[i], chain[i + 1]);
    }
}

void MainWindow::AttachController(MainController* controller) {
    controller_ = controller;
    // These show images, use the clipboard's image or ask for a file: the window does their work,
    // the controller runs them like its other commands.
    controller->SetFrontEndCommand(CommandId::AddFromLink, [this] {
        if (droppedFiles_.isEmpty() && droppedTexts_.isEmpty()) {
            RunAddFromLink(*controller_, this);
            return;
        }
        const QStringList files = std::exchange(droppedFiles_, {});
        QStringList texts = std::exchange(droppedTexts_, {});
        RunAddDropped(*controller_, this, files, texts);
        for (QString& text : texts) {
            text.fill(QChar(' '));  // the links hold secrets
        }
    });
    controller->SetFrontEndCommand(CommandId::ExportLink,
                                   [this] { RunExportLink(*controller_, this); });
    controller->SetFrontEndCommand(CommandId::Backup, [this] { RunBackup(*controller_, this); });
    controller->SetFrontEndCommand(CommandId::ImportFromApp,
                                   [this] { RunImportFromApp(*controller_, this); });
    controller->SetFrontEndCommand(CommandId::RestoreBackup,
                                   [this] { RunRestoreBackup(*controller_, this); });
    controller->SetFrontEndCommand(CommandId::CodesAtGlance, [this] {
        Settings& settings = controller_->Context().settings;
        settings.SetCodesAtGlance(!settings.CodesAtGlance());
        UpdateGlance();
    });
    SetMenuBar(MenuId::TokenList);
}

void MainWindow::RunCommand(CommandId command) {
    if (controller_ == nullptr) {
        return;
    }
    try {
        controller_->ExecuteCommand(command);
    } catch (const std::exception& error) {
        QMessageBox box(QMessageBox::Critical, Text(strings_, StringId::AppTitle),
                        ToQString(strings_.Format(StringId::UnexpectedError, {error.what()})),
                        QMessageBox::NoButton, isVisible() ? this : nullptr);
        box.addButton(Text(strings_, StringId::ButtonOk), QMessageBox::AcceptRole);
        box.exec();
    }
}

void MainWindow::SetMenuBar(MenuId menu) {
    if (controller_ == nullptr || (menuBar_ == menu && hasMenuBar_)) {
        return;
    }
    menuBar_ = menu;
    hasMenuBar_ = true;
    softKeys_->SetMenuBar(
        controller_->Menu(menu), [this] { return list_->SelectedIndex() >= 0; },
        [this](CommandId command) { RunCommand(command); });
    softKeys_->SetMenuSource([this, menu] { return controller_->Menu(menu); });
}

ResultWidget& MainWindow::Result() {
    if (result_ == nullptr) {
        // Made when the first result shows, with the watermark read then.
        result_ = new ResultWidget(strings_, oem_.Watermark(), client_);
        client_->addWidget(result_);
        SetTabOrder();
    }
    return *result_;
}

void MainWindow::ShowResult(const ResultViewModel& model) {
    Result().SetModel(&model);
    // The value is the page's focus before the page shows: the focus goes straight to it.
    result_->ValueLine()->setFocus();
    client_->setCurrentWidget(result_);
    SetMenuBar(MenuId::ResultView);
    back_->setEnabled(true);
    copy_->setEnabled(model.HasUserValue());
    SetListKeysEnabled(false);
    // On the value itself, so that a screen reader reads it out.
    result_->ValueLine()->setFocus();
    // A new result counts from zero.
    countdown_.start();
}

void MainWindow::ShowList() {
    // The countdown runs on behind the list; its end changes nothing visible.
    list_->setFocus();
    client_->setCurrentWidget(listHost_);
    back_->setEnabled(false);
    copy_->setEnabled(true);  // the selected token's value, computed and copied
    SetListKeysEnabled(true);
    SetMenuBar(MenuId::TokenList);
    list_->setFocus();
}

void MainWindow::OnTick() {
    if (controller_ == nullptr || !controller_->Tick()) {
        countdown_.stop();
    }
    // The values too: a time-step value is renewed when its step ends.
    Result().Refresh();
    if (IsResultShown() && controller_ != nullptr) {
        copy_->setEnabled(controller_->Result().HasUserValue());
    }
}

void MainWindow::SetListKeysEnabled(bool enabled) {
    delete_->setEnabled(enabled);
    properties_->setEnabled(enabled);
}

void MainWindow::OpenMenu() {
    if (QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr) {
        return;
    }
    // From the event loop: the pop-up runs its own loop, which must not nest in a key handler.
    QMetaObject::invokeMethod(
        softKeys_, [this] { softKeys_->OpenPopup(); }, Qt::QueuedConnection);
}

void MainWindow::ShowNote(const QString& text) {
    emit noteShown(text);
    if (IsResultShown()) {
        result_->ShowNote(text);
        return;
    }
    Announce(listNote_, text);
    listNoteTimer_.start();
}

void MainWindow::ShowCopiedNote(const QString& text, int seconds) {
    if (IsResultShown() && seconds > 0) {
        emit noteShown(text);
        result_->ShowCountdownNote(seconds);
        return;
    }
    ShowNote(text);
}

void MainWindow::RevealRow(int index) {
    if (index >= 0 && index < list_->Model().rowCount() && list_->IsRowHidden(index)) {
        search_->clear();
    }
    list_->Select(index);
}

void MainWindow::OpenContextMenu() {
    if (IsResultShown() || controller_ == nullptr || QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr) {
        return;
    }
    QAbstractItemView* view = list_->CurrentView();
    QPoint at = view->viewport()->rect().center();
    const int selected = list_->SelectedIndex();
    if (selected >= 0) {
        const QRect item = view->visualRect(list_->Model().index(selected, 0));
        if (view->viewport()->rect().intersects(item)) {
            at = item.bottomLeft() + QPoint(item.width() / 4, 0);
        }
    }
    const QPoint global = view->viewport()->mapToGlobal(at);
    // From the event loop: the menu runs its own loop, which must not nest in a key handler.
    QMetaObject::invokeMethod(
        this, [this, global] { ShowContextMenu(global, true); }, Qt::QueuedConnection);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && !search_->text().isEmpty()) {
            search_->clear();
            return true;
        }
        if (key->key() == Qt::Key_Down) {
            list_->setFocus(Qt::TabFocusReason);
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            key->modifiers() == Qt::NoModifier) {
            // The single or first match: the search selected it.
            const int selected = list_->SelectedIndex();
            if (selected >= 0 && !list_->IsRowHidden(selected)) {
                RunCommand(CommandId::Otp);
            }
            return true;
        }
    }
    // Alt pressed and let go with no other key between opens the menu, as a menu bar would.
    switch (event->type()) {
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Seen once per widget it passes (and first by the platform window): only the
            // widgets of this window count.
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget == nullptr || widget->window() != this) {
                break;
            }
            if (!key->isAutoRepeat()) {
                altAlone_ = key->key() == Qt::Key_Alt &&
                            (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
            }
            break;
        }
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget != nullptr && widget->window() == this && key->key() == Qt::Key_Alt &&
                altAlone_ && !key->isAutoRepeat()) {
                altAlone_ = false;
                OpenMenu();
            }
            break;
        }
        case QEvent::MouseButtonPress:
        case QEvent::FocusOut:
            altAlone_ = false;
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

std::unique_ptr<QMenu> MainWindow::BuildContextMenu() {
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName("contextMenu");
    if (controller_ != nullptr) {
        // The command runs once the menu has closed.
        FillMenu(*menu, controller_->Menu(MenuId::Context), strings_, list_->SelectedIndex() >= 0,
                 [this](CommandId command) {
                     QMetaObject::invokeMethod(
                         this, [this, command] { RunCommand(command); }, Qt::QueuedConnection);
                 });
    }
    return menu;
}

void MainWindow::ShowContextMenu(const QPoint& globalPosition, bool fromKeyboard) {
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    if (fromKeyboard) {
        ActivateFirstEntryOnShow(*menu);
    }
    menu->exec(globalPosition);
}

void MainWindow::Activate() {
    QWidget* target = QApplication::activeModalWidget();
    if (target == nullptr) {
        if (!running_) {
            return;  // still starting: nothing to show yet
        }
        show();  // hidden in the tray
        target = this;
    }
    if (target->isMinimized()) {
        target->showNormal();
    }
    target->raise();
    target->activateWindow();
}

void MainWindow::ApplySearch() {
    const std::string query = ToUtf8(search_->text().trimmed());
    const int rows = list_->Model().rowCount();
    int firstShown = -1;
    for (int row = 0; row < rows; ++row) {
        bool shown = true;
        if (!query.empty() && controller_ != nullptr) {
            const auto token = controller_->Store().GetSummary(row);
            shown = token && TokenMatchesSearch(*token, query);
        }
        list_->SetRowHidden(row, !shown);
        if (shown && firstShown < 0) {
            firstShown = row;
        }
    }
    const bool noMatch = rows > 0 && firstShown < 0;
    if (noMatch == noMatch_->isHidden()) {
        Announce(noMatch_, noMatch ? Text(strings_, StringId::SearchNoMatch) : QString());
    }
    // A command never acts on a token the user cannot see.
    const int selected = list_->SelectedIndex();
    if (selected >= 0 && list_->ListView()->isRowHidden(selected)) {
        list_->Select(firstShown);
    } else if (selected < 0 && firstShown >= 0 && !query.empty()) {
        list_->Select(firstShown);
    }
}

namespace {

// What of a drop the window takes: local files, and text.
bool Droppable(const QMimeData* data) {
    if (data == nullptr) {
        return false;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            return true;
        }
    }
    return data->hasText();
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (controller_ != nullptr && !controller_->IsLocked() && Droppable(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    if (controller_ == nullptr || controller_->IsLocked() || !Droppable(event->mimeData())) {
        return;
    }
    droppedFiles_.clear();
    droppedTexts_.clear();
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            droppedFiles_ << url.toLocalFile();
        }
    }
    if (droppedFiles_.isEmpty()) {
        droppedTexts_ << event->mimeData()->text();
    }
    event->acceptProposedAction();
    // From the event loop: the dialog's loop must not nest in the drop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            RunCommand(CommandId::AddFromLink);
            // Refused by a check before the dialog: the drop is not kept for a later command.
            droppedFiles_.clear();
            droppedTexts_.clear();
        },
        Qt::QueuedConnection);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The first placement is the window's; a manager that frames it around that place may push
    // the frame over the screen's edge.
    if (!frameChecked_ && isVisible() && frameGeometry() != geometry()) {
        frameChecked_ = true;
        QMetaObject::invokeMethod(
            this, [this] { KeepFrameOnScreen(*this); }, Qt::QueuedConnection);
    }
}

void MainWindow::Quit() {
    quitting_ = true;
    close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!quitting_ && hidesOnClose_ && hidesOnClose_()) {
        // Into the tray: the program runs on, the codes at a glance stop (hideEvent).
        event->ignore();
        hide();
        return;
    }
    // The exit path: an unlocked store is written back.
    emit closing();
    if (controller_ != nullptr) {
        controller_->Close();
    }
    event->accept();
}

}  // namespace zentrova
