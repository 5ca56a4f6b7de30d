/*
 * Builds the download dialog from its model's service URL, user name and masked password; Save
 * copies the three edits back into the model as UTF-8 after OK.
 */
#include "gui/dialog_windows.h"

namespace zentrova {

DownloadTokenDialog::DownloadTokenDialog(const DownloadTokenDialogModel& model,
                                         const StringTable& strings, QWidget* parent)
    : FormDialog(strings, DownloadTokenDialogModel::kTitle, parent),
      url_(AddField(StringId::DownloadServiceUrl, model.serviceUrl, false, "serviceUrl")),
      user_(AddField(StringId::DownloadUserName, model.userName, false, "userName")),
      password_(AddField(StringId::DownloadPassword, model.password, true, "password")) {
    url_->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    // Last, after the fields: it adds the stretch below them and sizes the body's screen reserve
    // from the buttons.
    AddButtons();
}

void DownloadTokenDialog::Save(DownloadTokenDialogModel& model) const {
    model.serviceUrl = FieldText(url_);
    model.userName = FieldText(user_);
    model.password = FieldText(password_);
}

}  // namespace zentrova
