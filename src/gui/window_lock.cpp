#include "gui/window_lock.h"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/busy_dialog.h"
#include "gui/desktop_lock_signals.h"
#include "gui/gui_text.h"
#include "gui/main_window.h"
#include "gui/qt_screen.h"

namespace zentrova {

// --- The locked state ----------------------------------------------------------------------------

LockedView::LockedView(const StringTable& strings, QWidget* parent)
    : QWidget(parent),
      text_(new QLabel(Text(strings, StringId::LockedText), this)),
      unlock_(new QPushButton(Text(strings, StringId::UnlockButton), this)) {
    setObjectName("lockedView");
    setAccessibleName(Text(strings, StringId::LockedName));
    text_->setObjectName("lockedText");
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignCenter);
    unlock_->setObjectName("unlock");
    unlock_->setAutoDefault(true);
    unlock_->setDefault(true);
    // Heard with the button when the focus lands on it.
    unlock_->setAccessibleDescription(text_->text());
    auto* layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(text_);
    layout->addWidget(unlock_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    setFocusProxy(unlock_);
    connect(unlock_, &QPushButton::clicked, this, &LockedView::unlockRequested);
}

void LockedView::Announce() {
    unlock_->setFocus(Qt::OtherFocusReason);
    QAccessibleEvent alert(text_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void LockedView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit unlockRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::ShowLocked() {
    if (lockedView_ == nullptr) {
        lockedView_ = new LockedView(strings_, client_);
        client_->addWidget(lockedView_);
        connect(lockedView_, &LockedView::unlockRequested, this, [this] {
            // Queued: the Login dialog's loop must not nest in a key or click handler.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (controller_ != nullptr) {
                        controller_->Unlock();
                    }
                },
                Qt::QueuedConnection);
        });
    }
    if (result_ != nullptr) {
        result_->Refresh();  // the cleared values, in case the view shows again before a new one
        result_->ClearNote();
    }
    client_->setCurrentWidget(lockedView_);
    back_->setEnabled(false);
    copy_->setEnabled(false);
    SetListKeysEnabled(false);
    SetMenuBar(MenuId::TokenList);
    lockedView_->Announce();
}

// --- The screen's part ---------------------------------------------------------------------------

void QtScreen::ShowLocked() {
    window_.ShowLocked();
}

void QtScreen::ClearCopiedValue() {
    clipboard_.ClearIfStillOurs();
}

void QtScreen::CancelDialogs() {
    for (int i = 0; i < 8 && QApplication::activePopupWidget() != nullptr; ++i) {
        QApplication::activePopupWidget()->close();
    }
    // Slow work behind the busy indicator is left to end by itself.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog != nullptr && dialog->isVisible() &&
            qobject_cast<BusyDialog*>(dialog) == nullptr) {
            dialog->reject();
        }
    }
}

// --- Idle time and the desktop's signals ---------------------------------------------------------

WindowLock::WindowLock(MainController& controller, QObject* parent)
    : QObject(parent), controller_(controller) {
    idle_.setSingleShot(true);
    connect(&idle_, &QTimer::timeout, this, &WindowLock::CheckIdle);
}

void WindowLock::ListenTo(const DesktopLockSignals& desktop) {
    connect(&desktop, &DesktopLockSignals::sessionLocked, this, [this] { controller_.LockNow(); });
}

void WindowLock::Start() {
    qApp->installEventFilter(this);
    CheckIdle();
}

void WindowLock::CheckIdle() {
    idle_.stop();
    if (const std::optional<int64_t> remaining = controller_.CheckIdle()) {
        // At least a second: the check that finds the time run out locks.
        idle_.start(static_cast<int>(std::clamp<int64_t>(*remaining, 1000, 24LL * 3600 * 1000)));
    }
}

bool WindowLock::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TouchBegin:
            // Time the timer did not see (the computer slept) counts: the first input after it
            // finds the idle time run out and locks before it restarts the idle time.
            controller_.CheckIdle();
            controller_.NoteActivity();
            // Armed again after an unlock, or once a PIN was set.
            if (!idle_.isActive()) {
                CheckIdle();
            }
            break;
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace zentrova
