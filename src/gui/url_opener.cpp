#include "gui/url_opener.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QStringList>
#include <QVariantMap>

namespace zentrova {
namespace {

// How long the portal may take to answer, its start by D-Bus activation included.
constexpr int kPortalTimeoutMs = 10000;

// Whether the portal runs on bus or D-Bus would start it when called.
bool PortalAvailable(const QDBusConnection& bus) {
    QDBusConnectionInterface* names = bus.interface();
    if (names == nullptr) {
        return false;
    }
    if (names->isServiceRegistered(kPortalService).value()) {
        return true;
    }
    const QDBusMessage ask =
        QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus", "ListActivatableNames");
    const QDBusReply<QStringList> activatable = bus.call(ask, QDBus::Block, kPortalTimeoutMs);
    return activatable.isValid() && activatable.value().contains(kPortalService);
}

}  // namespace

bool OpenUrlThroughPortal(const QUrl& url, const QDBusConnection& bus) {
    if (!bus.isConnected() || !PortalAvailable(bus)) {
        return false;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kPortalService, kPortalPath, kOpenUriInterface, "OpenURI");
    // No parent window identifier: the portal then places its chooser (if any) on its own.
    call << QString() << url.toString(QUrl::FullyEncoded) << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool OpenUrlOnDesktop(const QUrl& url) {
    if (OpenUrlThroughPortal(url, QDBusConnection::sessionBus())) {
        return true;
    }
    return QDesktopServices::openUrl(url);
}

}  // namespace zentrova
