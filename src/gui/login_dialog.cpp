/*
 * Builds the PIN prompt from a LoginDialogModel, adds a note of the attempts left when the model
 * gives a count, and writes the entered PIN back into the model in Save.
 */
#include "gui/dialog_windows.h"
#include "gui/gui_text.h"

namespace zentrova {

LoginDialog::LoginDialog(const LoginDialogModel& model, const StringTable& strings, QWidget* parent)
    : FormDialog(strings, LoginDialogModel::kTitle, parent),
      pin_(AddField(StringId::LoginPrompt, model.pin, true, "pin", kMaxPinBytes)) {
    // A count of zero or less shows no note.
    if (model.attemptsLeft > 0) {
        const QString left =
            ToQString(strings.Format(StringId::AttemptsLeft, {std::to_string(model.attemptsLeft)}));
        AddText(left)->setObjectName("attemptsLeft");
        // Read with the field, where the focus is.
        pin_->setAccessibleDescription(left);
    }
    AddButtons(StringId::LoginButton);
}

void LoginDialog::Save(LoginDialogModel& model) const {
    model.pin = FieldText(pin_);
}

}  // namespace zentrova
