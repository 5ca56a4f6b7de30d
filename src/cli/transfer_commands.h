#pragma once
// zentrova-cli backup, restore and export-all: the whole store to an encrypted backup, back from
// one, and out to phone authenticators (migration QR codes, an encrypted vault).
#include <filesystem>

namespace CLI {
class App;
}

namespace zentrova {

class Session;
struct Arguments;

void DeclareBackup(CLI::App& command, Arguments& arguments);
int RunBackup(Session& session, const Arguments& arguments);
void DeclareRestore(CLI::App& command, Arguments& arguments);
int RunRestore(Session& session, const Arguments& arguments);
void DeclareExportAll(CLI::App& command, Arguments& arguments);
int RunExportAll(Session& session, const Arguments& arguments);

// Whether the file begins like a backup (import hands such a file to restore).
bool IsBackupFile(const std::filesystem::path& file);

}  // namespace zentrova
