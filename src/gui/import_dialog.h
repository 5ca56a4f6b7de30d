#pragma once
// Token Management > Import from another app...: a file dialog, the file's password when it is
// encrypted, then a preview of every entry (added, or refused with the reason) before anything is
// written; Import adds them in one change of the store.
#include <QTreeWidget>

#include "app/imports.h"
#include "gui/form_dialog.h"

namespace zentrova {

class MainController;

// The preview: one row per entry of the file, Import enabled when at least one can be added.
class ImportPreviewDialog : public FormDialog {
    Q_OBJECT
public:
    ImportPreviewDialog(const StringTable& strings, const std::string& file,
                        const ImportResult& preview, QWidget* parent);
    QTreeWidget* Rows() const { return rows_; }

private:
    QTreeWidget* rows_;
};

// Asks for an export file's password (masked); nothing for Cancel.
class ImportPasswordDialog : public FormDialog {
    Q_OBJECT
public:
    ImportPasswordDialog(const StringTable& strings, const std::string& file, QWidget* parent);
    ~ImportPasswordDialog() override;
    std::string Password() const;

private:
    QLineEdit* password_;
};

// The whole command over the main window's controller; file: the chosen file, or empty to ask.
void RunImportFromApp(MainController& controller, QWidget* parent, const QString& file = {});

}  // namespace zentrova
