/*
 * Takes pictures of the desktop and reads the QR codes in them for AddLinkDialog.
 * TakeScreenPictures picks the route. GrabScreens asks each QScreen for a grab. PortalScreenshot
 * calls the desktop portal's Screenshot method, waits in a local event loop for the request's
 * Response signal, then loads the file the portal names and removes it. Either route gives images
 * or, when there are none, a translated reason in problem. ScanScreen disables its button while
 * the pictures are taken, reads every code from every picture, blanks the pictures, hands the
 * codes to AddCodes and wipes them.
 */
#include "gui/screen_capture.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "gui/gui_text.h"
#include "gui/key_link_dialogs.h"
#include "otp/secure_memory.h"

namespace zentrova {
namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// A portal that shows the user a question waits on the answer; one that never answers is given up.
constexpr int kPortalWaitMs = 120 * 1000;

// Receives the portal's Response signal (a slot for the string-based D-Bus connection).
class PortalResponse : public QObject {
    Q_OBJECT
public:
    // Stays 2 until a Response arrives; PortalScreenshot checks answered before it looks at code.
    uint code = 2;  // 0 done, 1 cancelled, 2 other
    QString uri;
    bool answered = false;

signals:
    void done();

public slots:
    // Records the answer and ends the wait; results carries the screenshot file's URI under "uri",
    // which is empty when the portal gave none.
    void OnResponse(uint response, const QVariantMap& results) {
        answered = true;
        code = response;
        uri = results.value("uri").toString();
        emit done();
    }
};

// Puts reason into the ScanScreenUnavailable message; it is used for a failed grab, a missing bus,
// a call error and an unreadable file.
QString Unavailable(const StringTable& strings, const QString& reason) {
    return ToQString(strings.Format(StringId::ScanScreenUnavailable, {ToUtf8(reason)}));
}

}  // namespace

bool ScreenNeedsPortal() {
    // Any platform name that begins with "wayland" counts, so variants of the Wayland platform
    // also go to the portal.
    if (QGuiApplication::platformName().startsWith("wayland")) {
        return true;
    }
    // An X11 program on a Wayland desktop sees only the other X11 programs' windows.
    return QGuiApplication::platformName() == "xcb" &&
           qEnvironmentVariable("XDG_SESSION_TYPE") == "wayland";
}

ScreenPictures TakeScreenPictures(const StringTable& strings) {
    return ScreenNeedsPortal() ? PortalScreenshot(strings, QDBusConnection::sessionBus())
                               : GrabScreens(strings);
}

// Window 0 on each screen is the whole screen; a screen whose grab comes back null is skipped, and
// the platform name becomes the problem only when every screen fails.
ScreenPictures GrabScreens(const StringTable& strings) {
    ScreenPictures pictures;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QPixmap grabbed = screen->grabWindow(0);
        if (!grabbed.isNull()) {
            pictures.images.push_back(grabbed.toImage());
        }
    }
    if (pictures.images.empty()) {
        pictures.problem = Unavailable(strings, QGuiApplication::platformName());
    }
    return pictures;
}

ScreenPictures PortalScreenshot(const StringTable& strings, QDBusConnection bus) {
    ScreenPictures pictures;
    if (!bus.isConnected()) {
        pictures.problem = Unavailable(strings, bus.lastError().message());
        return pictures;
    }
    // The request's object path is known before the call, so that no answer is missed.
    const QString token = QString("zentrova%1").arg(QRandomGenerator::global()->generate());
    // The unique bus name loses its leading colon and has its dots turned into underscores:
    // ":1.42" becomes "1_42", giving ".../request/1_42/zentrova<number>".
    QString sender = bus.baseService().mid(1);
    sender.replace('.', '_');
    QString requestPath = QString("%1/request/%2/%3").arg(kPortalPath, sender, token);
    PortalResponse response;
    QEventLoop loop;
    // Whichever comes first ends the wait: the answer (through done), a call error, or the
    // timeout.
    QObject::connect(&response, &PortalResponse::done, &loop, &QEventLoop::quit);
    // Subscribes response to the Response signal of one request path; it is called once for the
    // predicted path and again if the portal returns a different one.
    auto listen = [&](const QString& path) {
        bus.connect(kPortalService, path, "org.freedesktop.portal.Request", "Response", &response,
                    SLOT(OnResponse(uint, QVariantMap)));
    };
    listen(requestPath);

    QDBusMessage call = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, "org.freedesktop.portal.Screenshot", "Screenshot");
    // The empty first argument is the parent window identifier. handle_token makes the portal use
    // the predicted request path, and interactive false asks for a plain shot without the portal's
    // choice dialog.
    call << QString()
         << QVariantMap{{"handle_token", token}, {"modal", true}, {"interactive", false}};
    // The call is asynchronous so that the loop can run while it is pending; its reply, the
    // request's object path, is handled in the finished slot.
    QDBusPendingCallWatcher watcher(bus.asyncCall(call));
    QString callError;
    // A call error ends the wait at once; a reply that names a different path subscribes to that
    // path as well, and the wait goes on for its Response.
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, [&] {
        const QDBusPendingReply<QDBusObjectPath> reply = watcher;
        if (reply.isError()) {
            callError = reply.error().message();
            loop.quit();
        } else if (reply.value().path() != requestPath) {
            // An older portal names the request itself.
            requestPath = reply.value().path();
            listen(requestPath);
        }
    });
    // Parented to loop, so the timer cannot fire after the function returns; after two minutes it
    // ends a wait that got no answer.
    QTimer::singleShot(kPortalWaitMs, &loop, &QEventLoop::quit);
    if (!response.answered) {
        loop.exec();
    }
    // A call error is reported only when no Response came; an answer takes precedence.
    if (!callError.isEmpty() && !response.answered) {
        pictures.problem = Unavailable(strings, callError);
        return pictures;
    }
    // No answer within the wait, a cancel (1) and any other non-zero code are all reported as
    // refused.
    if (!response.answered || response.code != 0) {
        pictures.problem = Text(strings, StringId::ScanScreenRefused);
        return pictures;
    }
    // Anything other than a file URI gives an empty local path; that case is reported with the URI
    // inside the QrUnreadable message.
    const QString file = QUrl(response.uri).toLocalFile();
    QImage image;
    if (file.isEmpty() || !image.load(file)) {
        pictures.problem = Unavailable(
            strings, ToQString(strings.Format(StringId::QrUnreadable, {ToUtf8(response.uri)})));
    } else {
        pictures.images.push_back(std::move(image));
    }
    // The file is removed whether or not it loaded.
    if (!file.isEmpty()) {
        QFile::remove(file);
    }
    return pictures;
}

// A failed capture is reported through Say and returns false without calling AddCodes; otherwise
// the result is AddCodes's.
bool AddLinkDialog::ScanScreen() {
    auto* scan = findChild<QPushButton*>("scanScreen");
    if (scan != nullptr) {
        scan->setEnabled(false);  // the portal's answer is awaited with events running
    }
    ScreenPictures pictures = TakeScreenPictures(strings_);
    if (scan != nullptr) {
        scan->setEnabled(true);
    }
    if (pictures.images.empty()) {
        Say(pictures.problem);
        return false;
    }
    // Codes from all pictures go into one list, so a code visible on two screens appears twice.
    std::vector<std::string> codes;
    for (const QImage& image : pictures.images) {
        for (std::string& code : ReadQrCodes(image)) {
            codes.push_back(std::move(code));
        }
    }
    // The pictures show the codes' secrets.
    for (QImage& image : pictures.images) {
        // Overwrites each picture's pixels in place before the vector is freed.
        image.fill(0);
    }
    const bool added = AddCodes(codes, StringId::ScanScreenNoCode);
    // The decoded texts are wiped only after AddCodes has used them.
    for (std::string& code : codes) {
        Wipe(code);
    }
    return added;
}

}  // namespace zentrova

#include "screen_capture.moc"
