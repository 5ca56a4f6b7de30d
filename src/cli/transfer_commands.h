#pragma once
// zentrova-cli backup, restore and export-all: the whole store to an encrypted backup, back from
// one, and out to phone authenticators (migration QR codes, an encrypted vault).
#include <cstdint>
#include <span>
#include <string>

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

// Restores the backup that file holds (bytes: its content, read by restore or by import).
int RestoreBackupFile(Session& session, const std::string& file, std::span<const uint8_t> bytes,
                      bool dryRun);

}  // namespace zentrova
