#include "app/dialogs.h"

#include "app/screen.h"
#include "store/token_record.h"

namespace zentrova {

bool DialogModel::Accept(Screen& /*screen*/) {
    return true;
}

AboutDialogModel::AboutDialogModel(const StringTable& strings)
    : lines{strings.Text(StringId::AboutVersion), strings.Text(StringId::AboutAlgorithms),
            strings.Text(StringId::AboutDescription), strings.Text(StringId::AboutCopyright)} {}

PinServiceDialogModel::PinServiceDialogModel(const StringTable& strings, bool pinEnabled,
                                             std::string currentPin)
    : strings_(strings), pinEnabled_(pinEnabled), currentPin_(std::move(currentPin)) {
    Wipe(currentPin);  // a short PIN is copied out of the parameter, not moved
}

PinServiceDialogModel::~PinServiceDialogModel() {
    Wipe(oldPin);
    Wipe(newPin);
    Wipe(confirmPin);
    Wipe(currentPin_);
}

bool PinServiceDialogModel::Accept(Screen& screen) {
    auto refuse = [&](StringId message) {
        screen.ShowMessage(strings_.Text(message), strings_.Text(StringId::AppTitle),
                           MessageIcon::Error, MessageButtons::Ok);
        return false;
    };
    if (newPin != confirmPin) {
        return refuse(StringId::EnterCorrectNewPassword);
    }
    if (pinEnabled_ && oldPin != currentPin_) {
        return refuse(StringId::IncorrectPassword);
    }
    // A longer PIN would not fit the store's PIN buffer and could never be typed back.
    if (newPin.size() > kMaxPinBytes) {
        return refuse(StringId::PinTooLong);
    }
    return true;
}

std::vector<PropertyRow> PropertiesRows(const TokenRecord& token, const StringTable& strings) {
    auto row = [&](StringId id, std::string_view value) {
        return PropertyRow{id, strings.Text(id), std::string(value)};
    };
    return {
        row(StringId::SerialNumber, TextField(token.serialNumber)),
        row(StringId::AppName, TextField(token.appName)),
        row(StringId::UserName, TextField(token.userName)),
        row(StringId::AppUrl, TextField(token.appUrl)),
        row(StringId::ServiceUrl, TextField(token.serviceUrl)),
        row(StringId::OcraSuite, TextField(token.ocraSuite)),
    };
}

PropertiesDialogModel::PropertiesDialogModel(const TokenRecord& token, const StringTable& strings)
    : label(TextField(token.label)), rows(PropertiesRows(token, strings)) {}

}  // namespace zentrova
