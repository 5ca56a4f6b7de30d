#pragma once
// The desktop session's lock, heard over D-Bus: a screen saver's ActiveChanged(true)
// (org.freedesktop.ScreenSaver, org.gnome.ScreenSaver) on the session bus, and the login
// manager's Lock signal for this program's session (org.freedesktop.login1.Session) on the system
// bus. A bus that is not there is left out; the idle lock works without either.
#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace zentrova {

class DesktopLockSignals : public QObject {
    Q_OBJECT

public:
    // The buses are those of the desktop (QDBusConnection::sessionBus(), systemBus()); tests pass
    // a private bus for both.
    DesktopLockSignals(QDBusConnection sessionBus, QDBusConnection systemBus,
                       QObject* parent = nullptr);

    // The login manager's object of this session, once it answered; empty before, or when there
    // is none.
    const QString& LoginSessionPath() const { return loginSession_; }

signals:
    void sessionLocked();
    // The login manager answered (sessionPath empty: this program is in no session it knows).
    void loginSessionKnown(const QString& sessionPath);

private slots:
    void OnScreenSaverActiveChanged(bool active);
    void OnLoginSessionLock();

private:
    QDBusConnection sessionBus_;
    QDBusConnection systemBus_;
    QString loginSession_;
};

}  // namespace zentrova
