#pragma once
// Download and Synchronise: the provisioning conversation of
// provisioning/provisioner.h shown through the screen. Every network call runs as busy work of
// the screen; dialogs, message boxes and their texts come from the screen and the string table.
//
//   ProvisioningCommands provisioning;
//   MainController controller(store, screen, localization, &provisioning);
#include <string>
#include <string_view>

#include "app/provisioning_flows.h"
#include "app/strings.h"
#include "xmlrpc/http_transport.h"

namespace zentrova {

// The reason of a failed network call in the user's language, "" when there is none to tell.
// Texts of libcurl's own (another TLS failure, anything unforeseen) are added in English.
std::string CallFailureText(const StringTable& strings, const CallResult& call);

// text, and the reason on a line of its own beneath it when there is one.
std::string WithReason(const StringTable& strings, StringId text, std::string_view reason);

class ProvisioningCommands : public ProvisioningFlows {
public:
    // The Download Token dialog (its values kept in dialog), then the download from the typed
    // server with the CA file and network bounds of the settings. Boxes: "Failed to download the
    // token." when the server cannot be reached (with the reason beneath) or answers in another
    // shape, the server's status text, "Unexpected error: %s", "Failed to decode the token." and
    // that the code does not fit before each new code prompt. The busy indicator's Cancel ends a
    // running call. True when a token was added and saved (a failed save is reported, and the
    // token is not kept: the list is what the file holds).
    bool Download(CommandContext& context, DownloadTokenDialogModel& dialog) override;

    // The selected token's next values to its service URL. Boxes: "Please select a token.",
    // "Your token has been successfully Synchronised.", "Failed to synchronise the token." (with
    // the reason of a failed call beneath), the server's status text, an unexpected answer's
    // message captioned "Error". True when the server answered "OK".
    bool Synchronise(CommandContext& context) override;
};

}  // namespace zentrova
