#pragma once
// zentrova-cli add-link and export: otpauth:// links and their QR codes.
namespace CLI {
class App;
}

namespace zentrova {

class Session;
struct Arguments;

void DeclareAddLink(CLI::App& command, Arguments& arguments);
int RunAddLink(Session& session, const Arguments& arguments);
void DeclareExport(CLI::App& command, Arguments& arguments);
int RunExport(Session& session, const Arguments& arguments);

}  // namespace zentrova
