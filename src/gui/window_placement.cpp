/*
 * Fits the main window to a screen's available area: PlaceWindow chooses a rectangle from saved or
 * default values, ApplyWindowPlacement sets it on the widget, KeepFrameOnScreen clamps again once
 * the real frame is known, and SaveWindowPlacement stores the client rectangle that PlaceWindow
 * reads back on the next start.
 */
#include "gui/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace zentrova {
namespace {

// The area a window may use on a screen, less the frame allowance.
QRect ClientArea(const QScreen& screen) {
    const QRect available = screen.availableGeometry();
    // With the allowance of 16 by 48 this insets 8 at the left, right and bottom and 40 at the
    // top: a 1920x1080 area at the origin becomes 1904x1032 from (8, 40).
    return available.adjusted(kWindowFrameAllowance.width() / 2, kWindowFrameAllowance.height() - 8,
                              -kWindowFrameAllowance.width() / 2, -8);
}

}  // namespace

QRect PlaceWindow(const std::optional<Settings::WindowGeometry>& saved, QSize defaultSize) {
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary == nullptr) {
        return {QPoint(0, 0), defaultSize};
    }
    if (saved) {
        const QRect wanted(saved->x, saved->y, saved->width, saved->height);
        if (QScreen* screen = QGuiApplication::screenAt(wanted.center())) {
            const QRect area = ClientArea(*screen);
            QRect placed(wanted.topLeft(), wanted.size().boundedTo(area.size()));
            // Shifted back inside the area where it reaches over an edge.
            placed.moveLeft(qBound(area.left(), placed.left(), area.right() - placed.width() + 1));
            placed.moveTop(qBound(area.top(), placed.top(), area.bottom() - placed.height() + 1));
            return placed;
        }
    }
    const QRect area = ClientArea(*primary);
    QRect placed(QPoint(0, 0), defaultSize.boundedTo(area.size()));
    placed.moveCenter(area.center());
    return placed;
}

void ApplyWindowPlacement(QWidget& window, const Settings& settings, QSize defaultSize) {
    const QRect placed = PlaceWindow(settings.SavedWindowGeometry(), defaultSize);
    // Capped first so that a minimum size larger than the placed size cannot hold the window above
    // it.
    window.setMinimumSize(window.minimumSize().boundedTo(placed.size()));
    window.setGeometry(placed);
}

void KeepFrameOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (screen == nullptr) {
        return;
    }
    const QRect available = screen->availableGeometry();
    QRect frame = window.frameGeometry();
    if (available.contains(frame)) {
        return;
    }
    // The frame's extra size is the title bar and borders; the client shrinks until both fit, then
    // the frame is clamped as in PlaceWindow.
    const QSize borders = frame.size() - window.size();
    const QSize client = window.size().boundedTo(available.size() - borders);
    if (client != window.size()) {
        window.resize(client);
    }
    frame.setSize(client + borders);
    frame.moveLeft(qBound(available.left(), frame.left(), available.right() - frame.width() + 1));
    frame.moveTop(qBound(available.top(), frame.top(), available.bottom() - frame.height() + 1));
    window.move(frame.topLeft());  // a top-level window's position is its frame's
}

void SaveWindowPlacement(const QWidget& window, Settings& settings) {
    const QRect geometry = window.geometry();
    if (geometry.isValid()) {
        settings.SetWindowGeometry(
            {geometry.x(), geometry.y(), geometry.width(), geometry.height()});
    }
}

}  // namespace zentrova
