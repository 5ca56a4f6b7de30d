#pragma once
// Token Management > Import from another app... and Restore from backup...: a file dialog, the
// file's password when it is encrypted (asked again, with the reason announced, after a wrong
// one), then a preview of every entry (added, refused with the reason, a counter moved up, left
// out) before anything is written; the preview's button makes the one change of the store. Both
// items read other apps' exports and Zentrova backups alike, told by the content through the same
// app-layer code as zentrova-cli import.
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <string>
#include <vector>

#include "gui/form_dialog.h"

namespace zentrova {

class MainController;

// The preview: one row per entry of the file, the button enabled only when something would change.
class ImportPreviewDialog : public FormDialog {
    Q_OBJECT
public:
    struct Row {
        QString name;
        QString result;
    };
    ImportPreviewDialog(const StringTable& strings, StringId title, const QString& intro,
                        const std::vector<Row>& rows, StringId button, bool canApply,
                        QWidget* parent);
    QTreeWidget* Rows() const { return rows_; }

private:
    QTreeWidget* rows_;
};

// Asks for a file's password (masked); nothing for Cancel. wrong: the reason the previous
// password failed, shown and announced at once (empty at the first ask).
class ImportPasswordDialog : public FormDialog {
    Q_OBJECT
public:
    ImportPasswordDialog(const StringTable& strings, StringId title, const QString& label,
                         const QString& wrong, QWidget* parent);
    ~ImportPasswordDialog() override;
    std::string Password() const;

private:
    QLineEdit* password_;
};

// The whole commands over the main window's controller; file: the chosen file, or empty to ask.
void RunImportFromApp(MainController& controller, QWidget* parent, const QString& file = {});
void RunRestoreBackup(MainController& controller, QWidget* parent, const QString& file = {});

}  // namespace zentrova
