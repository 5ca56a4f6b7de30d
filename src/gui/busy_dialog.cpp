/*
 * A modal dialog showing a text and an endless progress bar, with a Cancel button only when it is
 * given a cancel flag. Cancel, Escape and closing the window all go through reject, which only
 * raises the flag and disables the button, so the dialog stays open until the work ends it.
 */
#include "gui/busy_dialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/gui_text.h"

namespace zentrova {

BusyDialog::BusyDialog(const StringTable& strings, QWidget* parent, std::atomic<bool>* cancel,
                       StringId textId)
    : QDialog(parent), cancel_(cancel) {
    setObjectName("busy");
    setWindowTitle(Text(strings, StringId::AppTitle));
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(Text(strings, textId), this);
    text->setAlignment(Qt::AlignCenter);
    auto* bar = new QProgressBar(this);
    bar->setRange(0, 0);  // no known end: a moving indicator
    bar->setTextVisible(false);
    bar->setAccessibleName(text->text());
    layout->addWidget(text);
    layout->addWidget(bar);
    if (cancel_ != nullptr) {
        auto* buttons = new QDialogButtonBox(this);
        cancelButton_ =
            buttons->addButton(Text(strings, StringId::ButtonCancel), QDialogButtonBox::RejectRole);
        cancelButton_->setObjectName("busyCancel");
        // The accessible name drops the mnemonic ampersand, so screen readers say the plain word.
        cancelButton_->setAccessibleName(cancelButton_->text().remove('&'));
        connect(cancelButton_, &QPushButton::clicked, this, &BusyDialog::reject);
        layout->addWidget(buttons);
        cancelButton_->setFocus();
    }
    setMinimumWidth(260);
}

void BusyDialog::reject() {
    // Does nothing without a flag or once the flag is raised, so a second Cancel has no effect;
    // QDialog::reject is never called here.
    if (cancel_ == nullptr || cancel_->load()) {
        return;
    }
    // The dialog stays until the work has ended; it says that it is stopping meanwhile.
    cancel_->store(true);
    cancelButton_->setEnabled(false);
}

void BusyDialog::closeEvent(QCloseEvent* event) {
    // Ignored so the window stays open; reject at most raises the flag.
    event->ignore();
    reject();
}

}  // namespace zentrova
