/*
 * Edits an InstallTokenDialogModel. The constructor fills the name, serial and masked seed fields
 * from the model, and Save copies all three field texts back into it.
 */
#include <QCheckBox>

#include "gui/dialog_windows.h"
#include "gui/gui_text.h"

namespace zentrova {

InstallTokenDialog::InstallTokenDialog(const InstallTokenDialogModel& model,
                                       const StringTable& strings, QWidget* parent)
    : FormDialog(strings, InstallTokenDialogModel::kTitle, parent),
      name_(AddField(StringId::InstallName, model.name, false, "name")),
      serial_(AddField(StringId::InstallSerial, model.serial, false, "serial")),
      seed_(AddField(StringId::InstallSeed, model.seed, true, "seed")) {
    // Adds a digits hint for input methods to the seed field and keeps whatever hints it already
    // had.
    seed_->setInputMethodHints(seed_->inputMethodHints() | Qt::ImhDigitsOnly);
    // The seed is a secret: masked unless the user asks to check what was typed.
    auto* show = new QCheckBox(Text(strings, StringId::ShowSeed), this);
    show->setObjectName("showSeed");
    show->setAccessibleName(WithoutMnemonic(show->text()));
    connect(show, &QCheckBox::toggled, this, [this](bool shown) {
        // Toggling the box switches the echo mode both ways, so unticking masks the seed again.
        seed_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password);
    });
    Body()->addWidget(show);
    AddButtons();
    // After a refused seed, the field to mend.
    if (model.seedRefused) {
        seed_->setFocus();
        // The refused seed is selected, so typing replaces it.
        seed_->selectAll();
    } else {
        name_->setFocus();
    }
}

// All three fields are written back, changed or not.
void InstallTokenDialog::Save(InstallTokenDialogModel& model) const {
    model.name = FieldText(name_);
    model.serial = FieldText(serial_);
    model.seed = FieldText(seed_);
}

}  // namespace zentrova
