/*
 * A form dialog with one field, prefilled from the model's code, whose OK button carries the
 * authorization label; Save copies the field's text back into the model's code.
 */
#include "gui/dialog_windows.h"

namespace zentrova {

AuthorizationCodeDialog::AuthorizationCodeDialog(const AuthorizationCodeDialogModel& model,
                                                 const StringTable& strings, QWidget* parent)
    : FormDialog(strings, AuthorizationCodeDialogModel::kTitle, parent),
      code_(AddField(StringId::AuthorizationPrompt, model.code, true, "code")) {
    AddButtons(StringId::AuthorizationOk);
}

void AuthorizationCodeDialog::Save(AuthorizationCodeDialogModel& model) const {
    model.code = FieldText(code_);
}

}  // namespace zentrova
