// Opening the App URL through the desktop portal: a stand-in portal (python3-dbus) on a private
// session bus records the URI that OpenURI receives; no program is started with the URL on its
// command line. Without a portal the URL goes to QDesktopServices as before.
#include <QDBusConnection>
#include <QDesktopServices>
#include <QFile>
#include <QTest>
#include <QUrl>
#include <memory>

#include "desktop_services.h"
#include "gui/url_opener.h"
#include "support/temp_dir.h"

namespace zentrova::test {
namespace {

// The portal's OpenURI as xdg-desktop-portal offers it, recording each URI on a line of a file.
const char* const kStandInPortal = R"(
import sys
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus)
class Portal(dbus.service.Object):
    @dbus.service.method('org.freedesktop.portal.OpenURI', in_signature='ssa{sv}',
                         out_signature='o')
    def OpenURI(self, parent, uri, options):
        with open(sys.argv[2], 'a') as record:
            record.write(uri + '\n')
        return '/org/freedesktop/portal/desktop/request/1_1/t'
portal = Portal(bus, '/org/freedesktop/portal/desktop')
print('ready', flush=True)
GLib.MainLoop().run()
)";

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

class UrlOpenerTest : public QObject {
    Q_OBJECT

private:
    TempDir dir_{"gui-url-opener"};
    std::unique_ptr<PrivateBus> bus_;

    QString Recorded() const {
        QFile file(QString::fromStdString((dir_ / "opened").string()));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase() {
        bus_ = std::make_unique<PrivateBus>();
        if (!bus_->Started()) {
            QSKIP(qPrintable(bus_->Problem()));
        }
        // Before the first use of the session bus in this process.
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus_->Address().toUtf8());
    }

    void thePortalReceivesTheUrlAndNoProgramIsStarted() {
        DesktopService portal("/usr/bin/python3",
                              {"-c", kStandInPortal, bus_->Address(),
                               QString::fromStdString((dir_ / "opened").string())});
        if (!portal.Started()) {
            QSKIP(qPrintable(portal.Problem()));
        }
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        const QUrl url("https://login.example.test/sso?otp=123456&user=a%20b");
        QVERIFY(OpenUrlOnDesktop(url));
        QCOMPARE(Recorded(), url.toString(QUrl::FullyEncoded) + "\n");
        QVERIFY(catcher.urls.isEmpty());  // nothing went to xdg-open
        QDesktopServices::unsetUrlHandler("https");
    }

    void withoutAPortalTheDesktopServicesOpenIt() {
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        const QUrl url("https://login.example.test/sso?otp=654321");
        QVERIFY(!OpenUrlThroughPortal(url, QDBusConnection::sessionBus()));
        QVERIFY(OpenUrlOnDesktop(url));
        QCOMPARE(catcher.urls, QList<QUrl>{url});
        QDesktopServices::unsetUrlHandler("https");
    }
};

}  // namespace
}  // namespace zentrova::test

QTEST_MAIN(zentrova::test::UrlOpenerTest)
#include "url_opener_test.moc"
