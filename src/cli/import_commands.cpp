#include "cli/import_commands.h"

#include <ostream>

#include "app/imports.h"
#include "cli/session.h"
#include "cli/transfer_commands.h"
#include "otp/secure_memory.h"
#include "store/regular_file.h"

namespace zentrova {
namespace {

// Prints what the import did (or would do) and gives the exit status: success when every entry
// of the file was (or would be) added, kExitPartial when some were and others not, failure when
// none was.
int Report(Session& session, ImportReading& reading, const std::string& file, bool preview) {
    const StringTable& strings = session.Strings();
    if (!reading.Ok()) {
        session.MessageText(ImportProblemText(strings, reading, file));
        return kExitFailure;
    }
    const ImportResult result = ImportEntries(session.Store(), strings, reading.entries, preview,
                                              session.NewerFormatWithoutRefusal());
    if (const int status = session.Report(result); status != kExitSuccess) {
        return status;
    }
    for (const ImportRow& row : result.rows) {
        switch (row.verdict) {
            case ImportVerdict::Add:
                session.Out() << strings.Format(
                                     preview ? StringId::ImportWouldAdd : StringId::ImportAdded,
                                     {row.name})
                              << '\n';
                break;
            case ImportVerdict::Refused:
                session.MessageText(
                    strings.Format(StringId::ImportRefused, {row.name, row.reason}));
                break;
            case ImportVerdict::Duplicate:
                session.MessageText(
                    strings.Format(StringId::ImportSkipped, {row.name, row.reason}));
                break;
        }
    }
    const std::string added = std::to_string(result.added);
    const std::string total = std::to_string(result.rows.size());
    session.Out() << strings.Format(preview ? StringId::ImportPreviewSummary : StringId::LinksAdded,
                                    {added, total})
                  << '\n';
    if (result.added == 0) {
        return kExitFailure;
    }
    return result.added == static_cast<int>(result.rows.size()) ? kExitSuccess : kExitPartial;
}

}  // namespace

std::optional<int> RunFileImport(Session& session, const std::filesystem::path& file,
                                 ImportFormat format, bool preview) {
    // Told by the content the same way as the window's Import: a backup is restored (its
    // password asked for instead of an authorisation code), a descriptor is left to the caller.
    const ImportFile read = ReadImportFile(session.Strings(), file, format);
    switch (read.kind) {
        case ImportFileKind::Unreadable:
            session.MessageText(read.problem);
            return kExitFailure;
        case ImportFileKind::Unrecognised:
            session.MessageText(read.problem + ' ' +
                                std::string(session.Strings().Text(StringId::ImportNameTheFormat)));
            return kExitFailure;
        case ImportFileKind::Descriptor:
            return std::nullopt;
        case ImportFileKind::Backup:
            return RestoreBackupFile(
                session, file.string(),
                {reinterpret_cast<const uint8_t*>(read.bytes.data()), read.bytes.size()}, preview);
        case ImportFileKind::Export:
            break;
    }
    // The password is read like a PIN: from the terminal without echo, or the next line of
    // standard input. It is asked for before the store is locked.
    const std::string prompt =
        session.Strings().Format(StringId::ImportPasswordPrompt, {file.string()});
    ImportReading reading = ReadImport(
        read.bytes, read.format,
        [&]() -> std::optional<std::string> { return session.Screen().ReadSecret(prompt); },
        file.filename().string());
    return Report(session, reading, file.string(), preview);
}

int ImportLinks(Session& session, const std::vector<std::string>& links, bool preview) {
    std::string joined;
    ScopedWipe wipeJoined(joined);
    for (const std::string& link : links) {
        joined += link;
        joined += '\n';
    }
    ImportReading reading = ReadImport(joined, ImportFormat::Links, nullptr);
    return Report(session, reading, "-", preview);
}

}  // namespace zentrova
