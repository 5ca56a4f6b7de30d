#include "cli/import_commands.h"

#include <ostream>

#include "app/imports.h"
#include "cli/session.h"
#include "otp/secure_memory.h"
#include "store/regular_file.h"

namespace zentrova {
namespace {

// Export files of thousands of tokens stay far below this.
constexpr std::size_t kMaxImportFileBytes = 64 * 1024 * 1024;

// Prints what the import did (or would do) and gives the exit status: success when every entry
// of the file was (or would be) added.
int Report(Session& session, ImportReading& reading, const std::string& file, bool preview) {
    const StringTable& strings = session.Strings();
    if (!reading.Ok()) {
        session.MessageText(ImportProblemText(strings, reading, file));
        return kExitFailure;
    }
    const ImportResult result = ImportEntries(session.Store(), strings, reading.entries, preview);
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
    return !result.rows.empty() && result.added == static_cast<int>(result.rows.size())
               ? kExitSuccess
               : kExitFailure;
}

// A token descriptor file is binary from its first byte (its key mode); every format of the
// transfer readers is text.
bool LooksLikeDescriptor(const std::string& content) {
    return !content.empty() && static_cast<unsigned char>(content[0]) < 0x09;
}

}  // namespace

std::optional<int> RunFileImport(Session& session, const std::filesystem::path& file,
                                 ImportFormat format, bool preview) {
    FileContents contents = ReadRegularFile(file, kMaxImportFileBytes);
    ScopedWipe wipeContents(contents.bytes);
    if (contents.problem != FileProblem::None) {
        session.MessageText(FileProblemMessage(session.Strings(), file, contents));
        return kExitFailure;
    }
    const std::string name = file.filename().string();
    if (format == ImportFormat::Unknown) {
        format = DetectImportFormat(contents.bytes, name);
        if (format == ImportFormat::Unknown) {
            if (LooksLikeDescriptor(contents.bytes)) {
                return std::nullopt;
            }
            session.MessageText(
                session.Strings().Format(StringId::ImportUnrecognised, {file.string()}));
            return kExitFailure;
        }
    }
    // The password is read like a PIN: from the terminal without echo, or the next line of
    // standard input. It is asked for before the store is locked.
    const std::string prompt =
        session.Strings().Format(StringId::ImportPasswordPrompt, {file.string()});
    ImportReading reading = ReadImport(
        contents.bytes, format,
        [&]() -> std::optional<std::string> { return session.Screen().ReadSecret(prompt); }, name);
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
