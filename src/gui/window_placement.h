#pragma once
// Where the main window goes: the place it was left when that still lies on a screen, otherwise
// centred on the primary screen; never larger than the screen's available area (the desktop less
// its panels), whatever the scale.
#include <QRect>
#include <QSize>
#include <optional>

#include "app/settings.h"

class QWidget;

namespace zentrova {

// Room left around the window for the frame and title bar a window manager adds.
inline constexpr QSize kWindowFrameAllowance{16, 48};

// The window's client rectangle in logical pixels of the desktop, from the saved geometry (if any),
// the default size and the available areas of the screens. A saved geometry whose centre lies on no
// screen is dropped.
QRect PlaceWindow(const std::optional<Settings::WindowGeometry>& saved, QSize defaultSize);

// Moves and sizes window as PlaceWindow says and caps its minimum size to the screen.
void ApplyWindowPlacement(QWidget& window, const Settings& settings, QSize defaultSize);
// Once the window manager has framed window: moves the frame (title bar and borders) inside the
// available area of its screen, the window shrunk where frame and window do not fit (a manager
// that puts the frame, not the window, where the window was asked to go).
void KeepFrameOnScreen(QWidget& window);
// Keeps the window's geometry in the settings for the next start.
void SaveWindowPlacement(const QWidget& window, Settings& settings);

}  // namespace zentrova
