#pragma once
// zentrova-cli add-link and export: otpauth:// links and their QR codes.
#include <cstdint>

#include "cli/commands.h"

namespace zentrova {

void DeclareAddLink(CLI::App& command, Arguments& arguments);
int RunAddLink(Session& session, const Arguments& arguments);
void DeclareExport(CLI::App& command, Arguments& arguments);
// On the token the arguments name (commands.cpp finds it first).
int RunExport(Session& session, const Arguments& arguments, int32_t index);

}  // namespace zentrova
