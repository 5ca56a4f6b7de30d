/*
 * Declares and runs the add-link and export commands. add-link gathers links from the QR codes of
 * an image or from standard input, wipes them once used, and sends transfer codes and dry runs to
 * ImportLinks and other links to AddKeyLinks. export reads one token's link and either prints it
 * or has the QR module turn it into a PNG, which is written as a secret file. The link text and
 * image bytes are wiped before export returns.
 */
#include "cli/link_commands.h"

#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>
#include <ostream>

#include "app/key_links.h"
#include "app/token_transfer.h"
#include "cli/commands.h"
#include "cli/import_commands.h"
#include "cli/qr_files.h"
#include "cli/session.h"
#include "otp/ascii.h"
#include "otp/secure_memory.h"
#include "store/secret_file.h"

namespace zentrova {
namespace {

bool IsBlankLine(const std::string& line) {
    // Spaces, tabs and carriage returns alone count as blank, so a CRLF line with nothing on it
    // also ends terminal input.
    return TrimBlanks(line, " \t\r").empty();
}

std::string QrImageRefusal(const StringTable& strings, QrImageError error,
                           const std::string& file) {
    switch (error) {
        case QrImageError::None:
            return {};
        case QrImageError::Unreadable:
            return strings.Format(StringId::QrUnreadable, {file});
        case QrImageError::UnknownImage:
            return strings.Format(StringId::QrUnknownImage, {file});
        case QrImageError::BadImage:
            return strings.Format(StringId::QrBadImage, {file});
        case QrImageError::TooLarge:
            return strings.Format(StringId::QrTooLarge, {file});
        case QrImageError::Unwritable:
            return strings.Format(StringId::QrUnwritable, {file});
    }
    // Reached only by a value outside the listed cases, which is reported as unreadable.
    return strings.Format(StringId::QrUnreadable, {file});
}

// --qr FILE, the image a command reads or writes.
void AddQrFileOption(CLI::App& command, Arguments& arguments, const char* help) {
    command.add_option("--qr", arguments.file, help)->check(NonEmpty("FILE"));
}

}  // namespace

void DeclareAddLink(CLI::App& command, Arguments& arguments) {
    AddQrFileOption(command, arguments,
                    "Read the links from the QR codes of a PNG or JPEG image instead of from "
                    "standard input");
    command.add_flag("--dry-run", arguments.dryRun,
                     "List what transfer codes would add, and write nothing");
}

// Links come one per line from standard input, or from the terminal without echo (a link holds
// the token's secret); never from the command line, where ps and the shell history show them.
int RunAddLink(Session& session, const Arguments& arguments) {
    const StringTable& strings = session.Strings();
    std::vector<std::string> links;
    std::vector<std::string> origins;  // "Line 3" or "QR code 2", for the refusals
    if (!arguments.file.empty()) {
        QrFileResult read = ReadQrImageFile(arguments.file);
        if (!read.moduleError.empty()) {
            session.MessageText(strings.Format(StringId::QrModuleMissing, {read.moduleError}));
            return kExitFailure;
        }
        if (read.error != QrImageError::None) {
            session.MessageText(QrImageRefusal(strings, read.error, arguments.file));
            return kExitFailure;
        }
        if (read.texts.empty()) {
            session.Message(StringId::QrNoCode);
            return kExitFailure;
        }
        links = std::move(read.texts);
        for (std::size_t i = 0; i < links.size(); ++i) {
            // QR codes are numbered from 1 in the order the module returned their texts, so the
            // second text gets QR code 2.
            origins.push_back(strings.Format(StringId::QrCode, {std::to_string(i + 1)}));
        }
    } else {
        // On a terminal an empty line ends the list; from a pipe or file blank lines are skipped.
        const bool terminal = ::isatty(STDIN_FILENO) == 1;
        const std::string prompt = strings.Text(StringId::CliLinkPrompt);
        int lineNumber = 0;
        while (auto line = session.Screen().ReadData(prompt)) {
            // The count includes blank lines, so after a skipped blank line the next link is still
            // named by its real line number, e.g. 3.
            ++lineNumber;
            if (IsBlankLine(*line)) {
                // Wiped like the links, before it is dropped or ends the loop.
                Wipe(*line);
                if (terminal) {
                    break;
                }
                continue;
            }
            links.push_back(std::move(*line));
            origins.push_back(std::to_string(lineNumber));
        }
    }

    // Transfer codes carry many tokens each, a batch spread over several codes: all the links
    // go in together, judged entry by entry.
    if (arguments.dryRun || std::any_of(links.begin(), links.end(), [](const std::string& link) {
            return IsMigrationLink(link);
        })) {
        // A dry run of plain otpauth links also goes here, because ImportLinks takes the preview
        // flag. Its status may be kExitPartial, unlike the AddKeyLinks path below.
        const int status = ImportLinks(session, links, arguments.dryRun);
        Wipe(links);
        return status;
    }
    // results[i] is paired with origins[i], so this relies on AddKeyLinks giving one result per
    // link, in the order of links.
    const std::vector<LinkAddResult> results = AddKeyLinks(session.Store(), strings, links);
    Wipe(links);
    int added = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].Done()) {
            ++added;
            // A token added with a non-empty shortened note still counts as added. The note is
            // shown with its origin.
            if (!results[i].shortened.empty()) {
                // From an image the origin is already a phrase (QR code 2: ...). A line number is
                // put into the LinkLineRefused text instead.
                session.MessageText(!arguments.file.empty()
                                        ? origins[i] + ": " + results[i].shortened
                                        : strings.Format(StringId::LinkLineRefused,
                                                         {origins[i], results[i].shortened}));
            }
        } else if (!arguments.file.empty()) {
            session.MessageText(origins[i] + ": " + results[i].reason);
        } else {
            session.MessageText(
                strings.Format(StringId::LinkLineRefused, {origins[i], results[i].reason}));
        }
    }
    session.Out() << strings.Format(StringId::LinksAdded,
                                    {std::to_string(added), std::to_string(results.size())})
                  << '\n';
    // No links at all, or any refused link, is failure. There is no partial status here, so 2 of 3
    // added exits with kExitFailure.
    return !results.empty() && added == static_cast<int>(results.size()) ? kExitSuccess
                                                                         : kExitFailure;
}

void DeclareExport(CLI::App& command, Arguments& arguments) {
    AddIndexArgument(command, arguments);
    AddQrFileOption(command, arguments,
                    "Write the link's QR code to this new PNG file (mode 0600) instead of "
                    "printing the link");
    command.add_flag("--force", arguments.force,
                     "Replace an existing file (atomically); a symbolic link is still refused");
}

// The link holds the token's secret: it goes to standard output (or the PNG file) only.
int RunExport(Session& session, const Arguments& arguments, int32_t index) {
    const StringTable& strings = session.Strings();
    session.Store().ForbidWriteBack();  // reads only: nothing to write back
    LinkExport exported = ExportKeyLink(session.Store(), strings, index);
    if (!exported.Done()) {
        session.MessageText(exported.reason);
        return kExitFailure;
    }
    // Wipes the link on every return below, whether it was printed or turned into a PNG and
    // written.
    ScopedWipe linkWipe(exported.link);
    if (arguments.file.empty()) {
        session.Out() << exported.link << '\n';
        return kExitSuccess;
    }
    QrFileResult image = EncodeQrImage(exported.link);
    // Declared before the checks, so the PNG bytes are wiped on each failing return as well.
    ScopedWipe imageWipe(image.png);
    if (!image.moduleError.empty()) {
        session.MessageText(strings.Format(StringId::QrModuleMissing, {image.moduleError}));
        return kExitFailure;
    }
    // A text too long for a QR code comes without an image error, so it is checked before error.
    if (image.textTooLong) {
        session.Message(StringId::QrTooLong);
        return kExitFailure;
    }
    if (image.error != QrImageError::None) {
        session.MessageText(QrImageRefusal(strings, image.error, arguments.file));
        return kExitFailure;
    }
    // force lets an existing file be replaced. Otherwise WriteSecretFile's result reports the
    // refusal.
    const SecretFileResult written = WriteSecretFile(arguments.file, image.png, arguments.force);
    if (!written.Ok()) {
        session.MessageText(SecretFileProblemText(strings, written, arguments.file));
        return kExitFailure;
    }
    // Only the file name is reported; the link itself is not printed when --qr is given.
    session.MessageText(strings.Format(StringId::CliQrWritten, {arguments.file}));
    return kExitSuccess;
}

}  // namespace zentrova
