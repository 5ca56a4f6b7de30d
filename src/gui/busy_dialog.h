#pragma once
// The modal busy indicator shown while slow work runs off the user-interface thread. It cannot be
// closed by the user; the work ends it.
#include <QDialog>

#include "app/strings.h"

namespace zentrova {

class BusyDialog : public QDialog {
    Q_OBJECT

public:
    BusyDialog(const StringTable& strings, QWidget* parent);

    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace zentrova
