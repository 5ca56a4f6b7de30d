#pragma once
// Token Management > Back up...: the store's PIN again (when one is set), where to write, the
// backup's password twice, then what was written and which tokens stayed behind.
#include <QLabel>
#include <QLineEdit>
#include <string>

#include "gui/form_dialog.h"

namespace zentrova {

class MainController;

// The backup's password, typed twice; stays open while the two differ or it is too short.
class BackupPasswordDialog : public FormDialog {
    Q_OBJECT
public:
    BackupPasswordDialog(const StringTable& strings, QWidget* parent);
    // The password once accepted (the caller wipes it).
    std::string Password() const;

private:
    QLineEdit* password_;
    QLineEdit* again_;
    QLabel* problem_;
};

void RunBackup(MainController& controller, QWidget* parent);

}  // namespace zentrova
