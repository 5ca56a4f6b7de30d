#pragma once
// The modal busy indicator shown while slow work runs off the user-interface thread. Work that can
// be stopped gets a Cancel button (and Escape): it raises the work's cancel flag, and the work
// ends it within about a second. Other work cannot be interrupted by the user; it ends the dialog.
#include <QDialog>
#include <atomic>

#include "app/strings.h"

class QPushButton;

namespace zentrova {

class BusyDialog : public QDialog {
    Q_OBJECT

public:
    // cancel: the flag Cancel raises; null for work that cannot be stopped (no button). text: what
    // the dialog says ("Please wait..." unless told otherwise).
    BusyDialog(const StringTable& strings, QWidget* parent, std::atomic<bool>* cancel = nullptr,
               StringId text = StringId::BusyWorking);

    // Escape: Cancel when there is one, else nothing.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::atomic<bool>* cancel_;
    QPushButton* cancelButton_ = nullptr;
};

}  // namespace zentrova
