#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QVBoxLayout>
#include <exception>

#include "gui/art.h"
#include "gui/gui_text.h"

namespace zentrova {

MainWindow::MainWindow(const StringTable& strings, const OemModule& oem, QWidget* parent)
    : QWidget(parent),
      strings_(strings),
      oem_(oem),
      banner_(new BannerWidget(BannerPixmap(), oem.logo, this)),
      client_(new QStackedWidget(this)),
      listHost_(new QWidget(client_)),
      list_(new TokenListWidget(strings, listHost_)),
      softKeys_(new SoftKeyBar(strings, this)),
      back_(new QShortcut(QKeySequence(Qt::Key_Escape), this)),
      copy_(new QShortcut(QKeySequence::Copy, this)) {
    setObjectName("mainWindow");
    setWindowTitle(Text(strings, StringId::AppTitle));
    setWindowIcon(ApplicationIcon());
    resize(kDefaultSize);
    setMinimumSize(240, 320);

    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    listHost_->setPalette(white);
    listHost_->setAutoFillBackground(true);
    auto* hostLayout = new QVBoxLayout(listHost_);
    hostLayout->setContentsMargins(0, 4, 0, 0);  // the list starts 5 pixels under the banner
    hostLayout->addWidget(list_);
    listHost_->setFocusProxy(list_);

    client_->addWidget(listHost_);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(banner_);
    layout->addWidget(client_, 1);
    layout->addWidget(softKeys_);

    countdown_.setInterval(1000);
    connect(&countdown_, &QTimer::timeout, this, &MainWindow::OnTick);

    back_->setEnabled(false);
    copy_->setEnabled(false);
    connect(back_, &QShortcut::activated, this, [this] { RunCommand(CommandId::Back); });
    connect(copy_, &QShortcut::activated, this, [this] { RunCommand(CommandId::Copy); });

    connect(list_, &TokenListWidget::otpRequested, this, [this] { RunCommand(CommandId::Otp); });
    connect(list_, &TokenListWidget::contextMenuRequested, this, &MainWindow::ShowContextMenu);
    list_->setFocus();
}

void MainWindow::AttachController(MainController* controller) {
    controller_ = controller;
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
}

ResultWidget& MainWindow::Result() {
    if (result_ == nullptr) {
        // Made when the first result shows, with the watermark read then.
        result_ = new ResultWidget(strings_, oem_.Watermark(), client_);
        client_->addWidget(result_);
    }
    return *result_;
}

void MainWindow::ShowResult(const ResultViewModel& model) {
    Result().SetModel(&model);
    client_->setCurrentWidget(result_);
    SetMenuBar(MenuId::ResultView);
    back_->setEnabled(true);
    copy_->setEnabled(true);
    result_->setFocus();
    // A new result counts from zero.
    countdown_.start();
}

void MainWindow::ShowList() {
    // The countdown runs on behind the list; its end changes nothing visible.
    client_->setCurrentWidget(listHost_);
    back_->setEnabled(false);
    copy_->setEnabled(false);
    SetMenuBar(MenuId::TokenList);
    list_->setFocus();
}

void MainWindow::OnTick() {
    if (controller_ == nullptr || !controller_->Tick()) {
        countdown_.stop();
    }
    Result().RefreshCountdown();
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

void MainWindow::ShowContextMenu(const QPoint& globalPosition) {
    std::unique_ptr<QMenu> menu = BuildContextMenu();
    menu->exec(globalPosition);
}

void MainWindow::Activate() {
    QWidget* target = QApplication::activeModalWidget();
    if (target == nullptr) {
        if (!isVisible()) {
            return;  // still starting: nothing to show yet
        }
        target = this;
    }
    if (target->isMinimized()) {
        target->showNormal();
    }
    target->raise();
    target->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The exit path: an unlocked store is written back.
    if (controller_ != nullptr) {
        controller_->Close();
    }
    event->accept();
}

}  // namespace zentrova
