#pragma once
// Opening a URL in the user's browser. An App URL may carry a one-time value that stays valid
// until it is used: handed to xdg-open on its command line, every local user could read it in
// /proc/PID/cmdline until the browser starts. Where the desktop portal is on the session bus, the
// URL goes to its OpenURI call over D-Bus instead and never appears in a process list; elsewhere
// QDesktopServices opens it as before.
#include <QDBusConnection>
#include <QUrl>

namespace zentrova {

inline constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
inline constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
inline constexpr const char* kOpenUriInterface = "org.freedesktop.portal.OpenURI";

// Whether the portal on bus took the URL (OpenURI answered without an error). False when no
// portal runs there or can be started, or it refused.
bool OpenUrlThroughPortal(const QUrl& url, const QDBusConnection& bus);

// The portal on the session bus where there is one, else QDesktopServices.
bool OpenUrlOnDesktop(const QUrl& url);

}  // namespace zentrova
