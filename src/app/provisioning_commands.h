#pragma once
// Download (32781) and Synchronise (32782): the provisioning conversation of
// provisioning/provisioner.h shown through the screen. Every network call runs as busy work of
// the screen; dialogs, message boxes and their texts come from the screen and the string table.
//
//   ProvisioningCommands provisioning;
//   MainController controller(store, screen, localization, &provisioning);
#include "app/provisioning_flows.h"

namespace zentrova {

class ProvisioningCommands : public ProvisioningFlows {
public:
    // The Download Token dialog (its values kept in dialog), then the download from the typed
    // server with the CA file of the settings. Boxes: "Failed to download the token." when the
    // server cannot be reached or answers in another shape, the server's status text, "Unexpected
    // error: %s", "Failed to decode the token." before each new code prompt. True when a token
    // was added (a failed save is reported, the token stays in the list).
    bool Download(CommandContext& context, DownloadTokenDialogModel& dialog) override;

    // The selected token's next values to its service URL. Boxes: "Please select a token.",
    // "Your token has been successfully Synchronised.", "Failed to synchronise the token.", the
    // server's status text, an unexpected answer's message captioned "Error".
    void Synchronise(CommandContext& context) override;

    // Whether the last Download added a token, or the last Synchronise was answered "OK" (the
    // exit status of zentrova-cli).
    bool LastSucceeded() const { return lastSucceeded_; }

private:
    bool lastSucceeded_ = false;
};

}  // namespace zentrova
