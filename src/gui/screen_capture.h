#pragma once
// Pictures of the whole desktop, to read the QR codes shown on it (a service's enrolment page in
// the browser). On X11 each screen is grabbed; on Wayland, where a program cannot read the screen
// itself, the desktop portal's Screenshot call hands over a file, which is read and then removed
// (it shows the code's secret).
#include <QDBusConnection>
#include <QImage>
#include <QString>
#include <vector>

#include "app/strings.h"

namespace zentrova {

struct ScreenPictures {
    std::vector<QImage> images;
    QString problem;  // why there are none, in the language in force
};

// The pictures as this desktop allows (portal on Wayland, else a grab of each screen).
ScreenPictures TakeScreenPictures(const StringTable& strings);
// Whether this desktop only hands out screenshots through the portal.
bool ScreenNeedsPortal();
// Each screen grabbed by the platform (X11).
ScreenPictures GrabScreens(const StringTable& strings);
// org.freedesktop.portal.Screenshot over bus; waits (events still running) for its answer.
ScreenPictures PortalScreenshot(const StringTable& strings, QDBusConnection bus);

}  // namespace zentrova
