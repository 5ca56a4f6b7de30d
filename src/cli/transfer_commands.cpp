/*
 * Runs the backup, restore and export-all commands. Backup and export first forbid writing the
 * store back, pick tokens from it and report each token left out. Any new password is asked for
 * twice, and files are written through WriteSecretFile, so every refusal is told through the
 * session's messages. Restore reads the file up to a fixed size, asks for its password once and
 * hands the tokens to RestoreBackup. Passwords, links, vaults and PNG bytes are wiped once used.
 * Each Run function returns an exit status.
 */
#include "cli/transfer_commands.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <ostream>

#include "app/token_transfer.h"
#include "cli/commands.h"
#include "cli/qr_files.h"
#include "cli/session.h"
#include "otp/secure_memory.h"
#include "store/regular_file.h"
#include "transfer/aegis_vault.h"

namespace zentrova {
namespace {

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which is the number of
// characters in valid UTF-8. For example, "é" is the two bytes C3 A9 and counts as one, so the
// minimum length applies to characters, not bytes.
std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

// A new password: asked twice, like a new PIN. Nothing (and the reason said) when it is too
// short, the two differ, or the input ended.
std::optional<std::string> ReadNewPassword(Session& session, StringId prompt) {
    const StringTable& strings = session.Strings();
    auto first = session.Screen().ReadSecret(strings.Text(prompt));
    // The input ended before a password came: the session gives the reason, and there is nothing
    // to wipe.
    if (!first) {
        session.MessageText(session.NoSecretReason());
        return std::nullopt;
    }
    // The length is checked before the second prompt, so a short password is refused without
    // asking again, and the only copy is wiped first.
    if (CharacterCount(*first) < kMinBackupPasswordLength) {
        Wipe(*first);
        session.MessageText(strings.Format(StringId::BackupPasswordTooShort,
                                           {std::to_string(kMinBackupPasswordLength)}));
        return std::nullopt;
    }
    auto second = session.Screen().ReadSecret(strings.Text(StringId::BackupPasswordAgain));
    // A missing second entry counts as a mismatch. The second copy is wiped whether or not it
    // matched, so the caller holds the only copy left and must wipe it.
    const bool same = second && ConstantTimeEqual(*first, *second);
    if (second) {
        Wipe(*second);
    }
    if (!same) {
        Wipe(*first);
        // A mismatch and an ended input each get their own reason.
        session.MessageText(second ? strings.Text(StringId::BackupPasswordMismatch)
                                   : session.NoSecretReason());
        return std::nullopt;
    }
    return first;
}

// One message per token that the selection could not take, in the selection's order.
void ReportLeftOut(Session& session, const std::vector<TokenLeftOut>& leftOut) {
    for (const TokenLeftOut& token : leftOut) {
        session.MessageText(LeftOutText(session.Strings(), token));
    }
}

// Writes a file that holds secrets; says why when it was not written.
bool WriteSecret(Session& session, const std::string& file, std::string_view bytes, bool force) {
    // The reason has already been said when this returns false, so callers only need to stop.
    const SecretFileResult written = WriteSecretFile(file, bytes, force);
    if (!written.Ok()) {
        session.MessageText(SecretFileProblemText(session.Strings(), written, file));
    }
    return written.Ok();
}

// The PNG bytes of a code (the caller wipes them).
std::optional<std::string> QrPngBytes(Session& session, const std::filesystem::path& target,
                                      std::string_view text) {
    // The checks run in a fixed order: a missing module first, then text too long for one code,
    // then any other image error. target is used only in that last message. The PNG is moved out,
    // so the caller holds the copy it must wipe.
    QrFileResult encoded = EncodeQrImage(text);
    if (!encoded.moduleError.empty()) {
        session.MessageText(
            session.Strings().Format(StringId::QrModuleMissing, {encoded.moduleError}));
    } else if (encoded.textTooLong) {
        session.Message(StringId::QrTooLong);
    } else if (encoded.error != QrImageError::None) {
        session.MessageText(session.Strings().Format(StringId::QrUnwritable, {target.string()}));
    } else {
        return std::move(encoded.png);
    }
    return std::nullopt;
}

// FILE for one code; FILE's stem with "-1", "-2", ... for several.
std::vector<std::filesystem::path> CodeFiles(const std::filesystem::path& file, std::size_t count) {
    // A single code keeps the name as given. Several codes stay in the same directory, with a
    // number from 1 added to the stem and the extension kept. For example, "out/codes.png" with 3
    // links gives out/codes-1.png, out/codes-2.png and out/codes-3.png.
    if (count == 1) {
        return {file};
    }
    std::vector<std::filesystem::path> files;
    for (std::size_t i = 1; i <= count; ++i) {
        std::filesystem::path name = file;
        name.replace_filename(file.stem().string() + "-" + std::to_string(i) +
                              file.extension().string());
        files.push_back(name);
    }
    return files;
}

int ExportMigration(Session& session, const Arguments& arguments) {
    const StringTable& strings = session.Strings();
    // Tokens the migration codes cannot carry are reported before the empty check, so the user
    // learns why nothing may be left to export.
    ExportSelection selection = SelectForExport(session.Store(), ExportTarget::MigrationCodes);
    ReportLeftOut(session, selection.leftOut);
    if (selection.tokens.empty()) {
        session.Message(StringId::NothingToExport);
        return kExitFailure;
    }
    std::vector<std::string> links = MigrationLinks(selection.tokens);
    // The links are wiped on every return below, including the printing path.
    ScopedWipe linksWipe(links);
    // --migration-links prints one text per line on standard output and writes no file.
    if (arguments.migrationLinks) {
        for (const std::string& link : links) {
            session.Out() << link << '\n';
        }
        return kExitSuccess;
    }
    const std::vector<std::filesystem::path> files = CodeFiles(arguments.migration, links.size());
    // Every name is checked before the first code is written, so that a refusal leaves no part
    // of the set behind.
    for (const auto& file : files) {
        struct stat info {};
        // lstat is used so that a symbolic link is reported as one instead of being followed. With
        // --force no name is checked here, and force is passed on to each write.
        if (!arguments.force && ::lstat(file.c_str(), &info) == 0) {
            SecretFileResult exists;
            exists.error =
                S_ISLNK(info.st_mode) ? SecretFileError::Symlink : SecretFileError::Exists;
            session.MessageText(SecretFileProblemText(strings, exists, file.string()));
            return kExitFailure;
        }
    }
    std::string names;
    for (std::size_t i = 0; i < links.size(); ++i) {
        std::optional<std::string> png = QrPngBytes(session, files[i], links[i]);
        // The write is tried only when encoding gave bytes. Either failure has already been told
        // by the helper that met it.
        const bool written = png && WriteSecret(session, files[i].string(), *png, arguments.force);
        if (png) {
            Wipe(*png);
        }
        if (!written) {
            // A part of a set is of no use on a phone, and holds secrets: the codes written
            // before this one go again, and the user is told which.
            if (i != 0) {
                // names lists only the files written before index i, because a name is added only
                // after its write succeeds. When the first code fails, nothing was written, so
                // nothing is removed or reported.
                for (std::size_t k = 0; k < i; ++k) {
                    ::unlink(files[k].c_str());
                }
                session.MessageText(strings.Format(StringId::MigrationPartsRemoved, {names}));
            }
            return kExitFailure;
        }
        // Builds the list shown at the end and in the removal message, e.g. "a-1.png, a-2.png".
        names += (i == 0 ? "" : ", ") + files[i].string();
    }
    // The message carries the token count, the code count and the file names.
    session.MessageText(strings.Format(
        StringId::MigrationWritten,
        {std::to_string(selection.tokens.size()), std::to_string(links.size()), names}));
    return kExitSuccess;
}

int ExportAegis(Session& session, const Arguments& arguments) {
    const StringTable& strings = session.Strings();
    // Uses the same selection target as the plain vault and link exports.
    ExportSelection selection = SelectForExport(session.Store(), ExportTarget::AegisVault);
    ReportLeftOut(session, selection.leftOut);
    if (selection.tokens.empty()) {
        session.Message(StringId::NothingToExport);
        return kExitFailure;
    }
    // Checked before the password prompt, so the user never types a password that cannot be used.
    if (const std::string why = EncryptionUnavailableText(strings); !why.empty()) {
        session.MessageText(why);
        return kExitFailure;
    }
    std::optional<std::string> password = ReadNewPassword(session, StringId::VaultPasswordPrompt);
    if (!password) {
        return kExitFailure;
    }
    std::optional<std::string> vault = SealAegisVault(selection.tokens, *password);
    // The password is wiped whether or not sealing worked. A failed seal is reported as lack of
    // memory.
    Wipe(*password);
    if (!vault) {
        session.Message(StringId::BackupNoMemory);
        return kExitFailure;
    }
    const bool written = WriteSecret(session, arguments.aegis, *vault, arguments.force);
    // The vault is wiped whether or not it was written.
    Wipe(*vault);
    if (!written) {
        return kExitFailure;
    }
    session.MessageText(strings.Format(StringId::VaultWritten,
                                       {std::to_string(selection.tokens.size()), arguments.aegis}));
    return kExitSuccess;
}

// The unencrypted exports: every token a link can express, as otpauth:// links one per line
// (FreeOTP+ and Ente Auth import such a file) or as an Aegis vault without a password. Written
// like every secret file, and said to be unencrypted.
int ExportPlain(Session& session, const Arguments& arguments) {
    const StringTable& strings = session.Strings();
    // --links and --aegis-plain exclude each other, so at most one is set. A non-empty linksFile
    // picks the link list; otherwise the file is the plain vault.
    const bool links = !arguments.linksFile.empty();
    const std::string& file = links ? arguments.linksFile : arguments.aegisPlain;
    ExportSelection selection = SelectForExport(session.Store(), ExportTarget::AegisVault);
    ReportLeftOut(session, selection.leftOut);
    if (selection.tokens.empty()) {
        session.Message(StringId::NothingToExport);
        return kExitFailure;
    }
    std::string text;
    ScopedWipe textWipe(text);
    if (links) {
        // Each token gives one line ended by '\n', so two tokens give two lines. The link's own
        // string is wiped once it is copied into text.
        for (const TokenRecord& token : selection.tokens) {
            KeyUriBuild link = BuildKeyUri(token);
            text += link.link;
            text += '\n';
            Wipe(link.link);
        }
    } else if (std::optional<std::string> vault = PlainAegisVault(selection.tokens)) {
        text = std::move(*vault);
        Wipe(*vault);
    } else {
        session.Message(StringId::BackupNoMemory);
        return kExitFailure;
    }
    // text is wiped by textWipe on this and every other return.
    if (!WriteSecret(session, file, text, arguments.force)) {
        return kExitFailure;
    }
    session.MessageText(
        strings.Format(links ? StringId::LinksFileWritten : StringId::PlainVaultWritten,
                       {std::to_string(selection.tokens.size()), file}));
    return kExitSuccess;
}

}  // namespace

// FILE is required and must not be empty. --force allows an existing file to be replaced.
void DeclareBackup(CLI::App& command, Arguments& arguments) {
    command
        .add_option("FILE", arguments.file,
                    "The backup file to write (mode 0600; asks for a password twice)")
        ->required()
        ->check(NonEmpty("FILE"));
    command.add_flag("--force", arguments.force, "Replace FILE when it exists");
}

int RunBackup(Session& session, const Arguments& arguments) {
    const StringTable& strings = session.Strings();
    session.Store().ForbidWriteBack();  // reads only: nothing to write back
    BackupSelection selection = SelectForBackup(session.Store());
    ReportLeftOut(session, selection.leftOut);
    if (selection.tokens.empty()) {
        session.Message(StringId::BackupNothing);
        return kExitFailure;
    }
    // Refused before the password is asked for.
    struct stat info {};
    // Refusal rules: a symbolic link at FILE is refused even with --force, and any other existing
    // entry is refused unless --force is given. A name that does not exist passes.
    if (::lstat(arguments.file.c_str(), &info) == 0 &&
        (S_ISLNK(info.st_mode) || !arguments.force)) {
        SecretFileResult refused;
        refused.error = S_ISLNK(info.st_mode) ? SecretFileError::Symlink : SecretFileError::Exists;
        session.MessageText(SecretFileProblemText(strings, refused, arguments.file));
        return kExitFailure;
    }
    if (const std::string why = EncryptionUnavailableText(strings); !why.empty()) {
        session.MessageText(why);
        return kExitFailure;
    }
    std::optional<std::string> password = ReadNewPassword(session, StringId::BackupPasswordPrompt);
    if (!password) {
        return kExitFailure;
    }
    // The password is wiped before the result is checked, so it is gone on both paths.
    std::optional<std::vector<uint8_t>> file = SealSelection(selection, *password);
    Wipe(*password);
    if (!file) {
        session.Message(StringId::BackupNoMemory);
        return kExitFailure;
    }
    const bool written =
        WriteSecret(session, arguments.file,
                    {reinterpret_cast<const char*>(file->data()), file->size()}, arguments.force);
    if (!written) {
        return kExitFailure;
    }
    session.MessageText(strings.Format(StringId::BackupWritten,
                                       {std::to_string(selection.tokens.size()), arguments.file}));
    return kExitSuccess;
}

// FILE is required and must not be empty. --dry-run passes through to the restore.
void DeclareRestore(CLI::App& command, Arguments& arguments) {
    command.add_option("FILE", arguments.file, "The backup file (asks for its password)")
        ->required()
        ->check(NonEmpty("FILE"));
    command.add_flag("--dry-run", arguments.dryRun,
                     "Say what the restore would add and move up, and write nothing");
}

int RunRestore(Session& session, const Arguments& arguments) {
    // The read limit is the header plus the largest allowed content plus the GCM tag, which is the
    // largest a backup can be. Any problem the reader reports is told with the file name and ends
    // in failure.
    const FileContents contents = ReadRegularFile(
        arguments.file, kBackupHeaderBytes + kMaxBackupContentBytes + transfer::kGcmTagBytes);
    if (contents.problem != FileProblem::None) {
        session.MessageText(FileProblemMessage(session.Strings(), arguments.file, contents));
        return kExitFailure;
    }
    // The bytes are viewed as unsigned without a copy.
    return RestoreBackupFile(
        session, arguments.file,
        {reinterpret_cast<const uint8_t*>(contents.bytes.data()), contents.bytes.size()},
        arguments.dryRun);
}

int RestoreBackupFile(Session& session, const std::string& file, std::span<const uint8_t> bytes,
                      bool dryRun) {
    const StringTable& strings = session.Strings();
    // The password is asked for once; a file that is cut or not a backup is refused before.
    bool cancelled = false;
    BackupOpening opening = OpenBackupFile(
        bytes,
        [&](bool again) -> std::optional<std::string> {
            if (again) {
                return std::nullopt;
            }
            return session.Screen().ReadSecret(strings.Text(StringId::BackupPasswordPrompt));
        },
        &cancelled);
    // When OpenBackupFile reports the prompt as cancelled, the reason for the missing secret is
    // given in place of any backup problem.
    if (cancelled) {
        session.MessageText(session.NoSecretReason());
        return kExitFailure;
    }
    if (opening.problem != BackupProblem::None) {
        session.MessageText(BackupProblemText(strings, opening.problem, file));
        return kExitFailure;
    }
    // One message for each name the backup reports as left out.
    for (const std::string& name : opening.leftOut) {
        session.MessageText(LeftOnDeviceText(strings, name));
    }
    // dryRun goes to RestoreBackup. The tokens are wiped right after, before the result is
    // reported, so no path from here keeps them.
    const RestoreResult result = RestoreBackup(session.Store(), opening.tokens, dryRun);
    WipeBackupTokens(opening.tokens);
    // A status other than success is returned as Report gave it, and the summary is skipped.
    if (const int status = session.Report(result); status != kExitSuccess) {
        return status;
    }
    // The summary goes to standard output with three counts: added, counter raised and already
    // there, e.g. 2, 1 and 0.
    session.Out() << strings.Format(dryRun ? StringId::RestoreWouldDo : StringId::RestoreDone,
                                    {std::to_string(result.Count(RestoredAs::Added)),
                                     std::to_string(result.Count(RestoredAs::CounterRaised)),
                                     std::to_string(result.Count(RestoredAs::AlreadyThere))})
                  << '\n';
    return kExitSuccess;
}

void DeclareExportAll(CLI::App& command, Arguments& arguments) {
    // Five targets: migration PNG codes, migration texts, an encrypted vault, a plain vault and a
    // plain link list.
    auto* migration = command.add_option(
        "--migration", arguments.migration,
        "Write migration QR codes for phone authenticators to this PNG file (several codes: "
        "NAME-1.png, NAME-2.png, ...)");
    migration->check(NonEmpty("FILE"));
    auto* links = command.add_flag("--migration-links", arguments.migrationLinks,
                                   "Print the migration codes' otpauth-migration:// texts");
    auto* aegis = command.add_option(
        "--aegis", arguments.aegis,
        "Write an encrypted vault that phone authenticators import (asks for a password twice)");
    aegis->check(NonEmpty("FILE"));
    auto* aegisPlain = command.add_option(
        "--aegis-plain", arguments.aegisPlain,
        "Write the vault without a password: every secret in plain text (mode 0600)");
    aegisPlain->check(NonEmpty("FILE"));
    auto* linkList = command.add_option(
        "--links", arguments.linksFile,
        "Write every token as an otpauth:// link, one per line, unencrypted (mode 0600)");
    linkList->check(NonEmpty("FILE"));
    // These excludes cover all ten pairs among the five options, so at most one target can be
    // given. CLI11 makes each exclusion work both ways.
    migration->excludes(links)->excludes(aegis)->excludes(aegisPlain)->excludes(linkList);
    links->excludes(aegis)->excludes(aegisPlain)->excludes(linkList);
    aegis->excludes(aegisPlain)->excludes(linkList);
    aegisPlain->excludes(linkList);
    // Applies to every file target. --migration-links writes no file and ignores it.
    command.add_flag("--force", arguments.force, "Replace existing files");
}

int RunExportAll(Session& session, const Arguments& arguments) {
    session.Store().ForbidWriteBack();  // reads only: nothing to write back
    // With no target given, the command ends with the usage status after saying what is needed.
    if (arguments.aegis.empty() && arguments.migration.empty() && !arguments.migrationLinks &&
        arguments.aegisPlain.empty() && arguments.linksFile.empty()) {
        session.MessageText(
            "export-all: one of --migration, --migration-links, --aegis, --aegis-plain or --links "
            "is needed");
        return kExitUsage;
    }
    // Dispatch order: plain exports first, then the encrypted vault. --migration and
    // --migration-links both fall through to ExportMigration.
    if (!arguments.aegisPlain.empty() || !arguments.linksFile.empty()) {
        return ExportPlain(session, arguments);
    }
    if (!arguments.aegis.empty()) {
        return ExportAegis(session, arguments);
    }
    return ExportMigration(session, arguments);
}

}  // namespace zentrova
