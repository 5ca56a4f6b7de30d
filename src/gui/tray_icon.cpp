#include "gui/tray_icon.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QKeyEvent>

#include "gui/art.h"
#include "gui/gui_text.h"
#include "gui/main_window.h"

namespace zentrova {
namespace {

// A label as a menu entry's text: its '&' is no mnemonic. Over D-Bus Qt turns the first '&' into
// dbusmenu's mnemonic mark '_' and passes every '_' on as it stands: a host would take one of the
// label's for a mark.
QString MenuText(const std::string& label, bool dbusMenu) {
    QString text = ToQString(label).replace('&', "&&");
    return dbusMenu ? text.replace('_', "__") : text;
}

}  // namespace

TrayIcon::TrayIcon(MainWindow& window, MainController& controller, const StringTable& strings)
    : window_(window), controller_(controller), strings_(strings) {
    icon_.setIcon(ApplicationIcon());
    icon_.setToolTip(Text(strings, StringId::TrayToolTip));
    menu_.setObjectName("trayMenu");
    menu_.installEventFilter(this);
    icon_.setContextMenu(&menu_);
    rebuildSoon_.setSingleShot(true);
    rebuildSoon_.setInterval(0);
    connect(&rebuildSoon_, &QTimer::timeout, this, &TrayIcon::Rebuild);
    connect(&menu_, &QMenu::aboutToShow, this, &TrayIcon::Rebuild);
    const QAbstractItemModel* model = &window.List().Model();
    // A lock empties the list after it has locked: the labels leave the menu at once.
    connect(model, &QAbstractItemModel::modelReset, this, &TrayIcon::Rebuild);
    connect(model, &QAbstractItemModel::rowsRemoved, &rebuildSoon_, qOverload<>(&QTimer::start));
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& topLeft) {
        if (topLeft.column() == 0) {
            rebuildSoon_.start();
        }
    });
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    ShowWindow();
                }
            });
    // Said where the user is: over the window when it shows, else by the tray.
    connect(&window, &MainWindow::noteShown, this, [this](const QString& text) {
        if (icon_.isVisible() && !window_.isVisible() && !text.isEmpty()) {
            icon_.showMessage(Text(strings_, StringId::AppTitle), text,
                              QSystemTrayIcon::Information, 4000);
        }
    });
}

bool TrayIcon::Show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    // Where a watcher is, Qt speaks StatusNotifierItem and dbusmenu.
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    dbusMenu_ = bus != nullptr && bus->isServiceRegistered("org.kde.StatusNotifierWatcher");
    Rebuild();
    icon_.show();
    return true;
}

void TrayIcon::Rebuild() {
    rebuildSoon_.stop();
    menu_.clear();
    // Each choice runs from the event loop: a question or the Login dialog must not nest in the
    // menu's or the D-Bus call's handler.
    auto later = [this](std::function<void()> run) {
        return [this, run = std::move(run)] {
            QMetaObject::invokeMethod(this, run, Qt::QueuedConnection);
        };
    };
    if (controller_.IsLocked()) {
        QAction* unlock = menu_.addAction(Text(strings_, StringId::TrayUnlock));
        unlock->setObjectName("trayUnlock");
        connect(unlock, &QAction::triggered, this, later([this] {
                    ShowWindow();
                    controller_.Unlock();
                }));
    } else {
        const std::vector<MainController::TrayToken> tokens = controller_.TrayTokens();
        for (const MainController::TrayToken& token : tokens) {
            const QString label = MenuText(token.label, dbusMenu_);
            QAction* copy = menu_.addAction(
                token.movesCounter
                    ? ToQString(strings_.Format(StringId::TrayCopyCounterItem, {ToUtf8(label)}))
                    : label);
            copy->setProperty("token", true);
            copy->setProperty("label", ToQString(token.label));
            connect(copy, &QAction::triggered, this,
                    later([this, address = token.address] { CopyToken(address); }));
        }
        if (tokens.empty()) {
            menu_.addAction(Text(strings_, StringId::TrayNoTokens))->setEnabled(false);
        }
        menu_.addSeparator();
        QAction* show = menu_.addAction(Text(strings_, StringId::TrayShowWindow));
        connect(show, &QAction::triggered, this, later([this] { ShowWindow(); }));
    }
    menu_.addSeparator();
    QAction* quit = menu_.addAction(Text(strings_, StringId::TrayQuit));
    quit->setObjectName("trayQuit");
    connect(quit, &QAction::triggered, this,
            later([this] { window_.RunCommand(CommandId::Exit); }));
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &menu_ || event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint() ||
        (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) != Qt::NoModifier) {
        return false;
    }
    if (!lastKey_.isValid() || lastKey_.elapsed() > 1000) {
        typed_.clear();
    }
    lastKey_.start();
    typed_ += text;
    for (QAction* action : menu_.actions()) {
        if (action->property("token").toBool() &&
            action->property("label").toString().startsWith(typed_, Qt::CaseInsensitive)) {
            menu_.setActiveAction(action);
            return true;
        }
    }
    return typed_.size() > 1;  // a first letter no token starts with may be a mnemonic
}

void TrayIcon::CopyToken(const TokenAddress& token) {
    controller_.CopyTokenValue(token);
}

void TrayIcon::ShowWindow() {
    if (window_.isMinimized()) {
        window_.showNormal();
    } else {
        window_.show();
    }
    window_.raise();
    window_.activateWindow();
}

}  // namespace zentrova
