/*
 * Puts a value on the clipboard, remembers it, and starts a single-shot timer. When the timer
 * fires or the guard is destroyed, the clipboard is cleared only if it still holds that value.
 */
#include "gui/clipboard_guard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace zentrova {

ClipboardGuard::ClipboardGuard(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &ClipboardGuard::ClearIfStillOurs);
}

ClipboardGuard::~ClipboardGuard() {
    if (!value_.isEmpty() && QGuiApplication::instance() != nullptr) {
        ClearIfStillOurs();
    }
}

void ClipboardGuard::Copy(const QString& value, int clearAfterSeconds) {
    auto* data = new QMimeData;
    data->setText(value);
    data->setData("x-kde-passwordManagerHint", "secret");
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    value_ = value;
    timer_.stop();
    // With a zero or negative delay the timer stays stopped, so the value stays on the clipboard
    // until a later copy or the destructor.
    if (clearAfterSeconds > 0) {
        timer_.start(clearAfterSeconds * 1000);
    }
}

void ClipboardGuard::ClearIfStillOurs() {
    timer_.stop();
    if (value_.isEmpty()) {
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->text(QClipboard::Clipboard) == value_) {
        clipboard->clear(QClipboard::Clipboard);
    }
    value_.clear();
}

}  // namespace zentrova
