#include "gui/dialog_windows.h"

namespace zentrova {

InstallTokenDialog::InstallTokenDialog(const InstallTokenDialogModel& model,
                                       const StringTable& strings, QWidget* parent)
    : FormDialog(strings, InstallTokenDialogModel::kTitle, parent),
      name_(AddField(StringId::InstallName, model.name, false, "name")),
      serial_(AddField(StringId::InstallSerial, model.serial, false, "serial")),
      seed_(AddField(StringId::InstallSeed, model.seed, false, "seed")) {
    seed_->setInputMethodHints(Qt::ImhDigitsOnly);
    AddButtons();
}

void InstallTokenDialog::Save(InstallTokenDialogModel& model) const {
    model.name = FieldText(name_);
    model.serial = FieldText(serial_);
    model.seed = FieldText(seed_);
}

}  // namespace zentrova
