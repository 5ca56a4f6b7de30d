/*
 * Message helpers shared by the commands, each shown through the screen with a caption from the
 * string table. SelectedTokenOrAsk tells the user to select a token and returns nullopt when the
 * selected index is below zero.
 */
#include "app/provisioning_flows.h"

namespace zentrova {

MessageAnswer CommandContext::Message(StringId text, MessageIcon icon, MessageButtons buttons,
                                      StringId caption) const {
    return screen.ShowMessage(strings.Text(text), strings.Text(caption), icon, buttons);
}

MessageAnswer CommandContext::MessageText(const std::string& text, MessageIcon icon,
                                          StringId caption) const {
    return screen.ShowMessage(text, strings.Text(caption), icon, MessageButtons::Ok);
}

std::optional<int> CommandContext::SelectedTokenOrAsk() const {
    const int index = screen.SelectedIndex();
    if (index < 0) {
        Message(StringId::PleaseSelectToken);
        return std::nullopt;
    }
    return index;
}

}  // namespace zentrova
