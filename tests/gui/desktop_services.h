#pragma once
// Desktop services a test starts for itself: a private D-Bus bus (dbus-daemon) and a virtual X
// display (Xvfb). Each lives as long as its object; Problem() says why one could not start, for a
// test that then skips. Plain processes, no Qt event loop: a display starts before QApplication.
#include <sys/types.h>

#include <QString>
#include <QStringList>

namespace zentrova::test {

class DesktopService {
public:
    DesktopService(const QString& program, const QStringList& arguments);
    ~DesktopService();
    DesktopService(const DesktopService&) = delete;
    DesktopService& operator=(const DesktopService&) = delete;

    bool Started() const { return !firstLine_.isEmpty(); }
    const QString& Problem() const { return problem_; }

protected:
    // The first line the service printed: its address, or its display's number.
    const QString& FirstLine() const { return firstLine_; }

private:
    pid_t pid_ = -1;
    QString firstLine_;
    QString problem_;
};

// dbus-daemon with the session configuration on a fresh address.
class PrivateBus : public DesktopService {
public:
    PrivateBus();
    const QString& Address() const { return FirstLine(); }
};

// Xvfb on a display it picks itself, one screen (1280x1024 unless told).
class VirtualDisplay : public DesktopService {
public:
    explicit VirtualDisplay(const QString& screen = "1280x1024x24");
    QString Display() const { return ":" + FirstLine(); }
};

// openbox on the display that DISPLAY names: frames, placement and focus as users have them.
class WindowManager : public DesktopService {
public:
    WindowManager();
};

}  // namespace zentrova::test
