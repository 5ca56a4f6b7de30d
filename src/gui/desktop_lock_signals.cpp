#include "gui/desktop_lock_signals.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace zentrova {
namespace {

constexpr const char* kLoginService = "org.freedesktop.login1";

}  // namespace

DesktopLockSignals::DesktopLockSignals(QDBusConnection sessionBus, QDBusConnection systemBus,
                                       QObject* parent)
    : QObject(parent), sessionBus_(std::move(sessionBus)), systemBus_(std::move(systemBus)) {
    if (sessionBus_.isConnected()) {
        // From any sender and path: each desktop names its screen saver's object differently.
        for (const char* interface : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
            sessionBus_.connect(QString(), QString(), interface, "ActiveChanged", this,
                                SLOT(OnScreenSaverActiveChanged(bool)));
        }
    }
    if (!systemBus_.isConnected()) {
        return;
    }
    // Only this session's Lock counts: another user's locked session is no reason. Asked without
    // waiting, so that a slow or absent login manager never holds up the window.
    QDBusMessage call = QDBusMessage::createMethodCall(
        kLoginService, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSession");
    call << QString("auto");
    auto* watcher = new QDBusPendingCallWatcher(systemBus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                if (!reply.isError()) {
                    loginSession_ = reply.value().path();
                    systemBus_.connect(kLoginService, loginSession_,
                                       "org.freedesktop.login1.Session", "Lock", this,
                                       SLOT(OnLoginSessionLock()));
                }
                emit loginSessionKnown(loginSession_);
            });
}

void DesktopLockSignals::OnScreenSaverActiveChanged(bool active) {
    if (active) {
        emit sessionLocked();
    }
}

void DesktopLockSignals::OnLoginSessionLock() {
    emit sessionLocked();
}

}  // namespace zentrova
