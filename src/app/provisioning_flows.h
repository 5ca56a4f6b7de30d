#pragma once
// The place where the online Download and Synchronise flows plug into the MainController. The
// controller runs the two commands through this interface, so that it needs no network code;
// without an implementation (a null pointer) the two commands do nothing.
#include <optional>
#include <string>

#include "app/dialogs.h"
#include "app/screen.h"
#include "app/settings.h"
#include "app/strings.h"
#include "store/token_store.h"

namespace zentrova {

// What a flow works with, and the message boxes every flow shows.
struct CommandContext {
    TokenStore& store;
    Screen& screen;
    const StringTable& strings;
    Settings& settings;

    // A box with a text of the table, captioned "Vostrel Zentrova" unless caption says otherwise.
    MessageAnswer Message(StringId text, MessageIcon icon = MessageIcon::None,
                          MessageButtons buttons = MessageButtons::Ok,
                          StringId caption = StringId::AppTitle) const;
    // A box with a text that is not in the table (a server's status text, an exception's message).
    MessageAnswer MessageText(const std::string& text, MessageIcon icon = MessageIcon::None,
                              StringId caption = StringId::AppTitle) const;
    // The selected token's index; with none selected, says "Please select a token." and gives
    // nothing.
    std::optional<int> SelectedTokenOrAsk() const;
};

class ProvisioningFlows {
public:
    virtual ~ProvisioningFlows() = default;

    // Download. dialog holds the Download Token dialog's values for the whole run. Every
    // network call goes through context.screen.RunBusy. Returns true when a token was added and
    // saved; the controller then refills the list.
    virtual bool Download(CommandContext& context, DownloadTokenDialogModel& dialog) = 0;

    // Synchronise of the selected token (context.screen.SelectedIndex(); the flow itself
    // answers "Please select a token." when there is none). Returns true when the server
    // answered that the token is synchronised.
    virtual bool Synchronise(CommandContext& context) = 0;
};

}  // namespace zentrova
