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
    return strings.Format(StringId::QrUnreadable, {file});
}

}  // namespace

void DeclareAddLink(CLI::App& command, Arguments& arguments) {
    command
        .add_option("--qr", arguments.qrImages,
                    "Read the links from the QR codes of PNG or JPEG images instead of from "
                    "standard input (the codes of one transfer batch may lie in several images)")
        ->check(NonEmpty("FILE"));
    command.add_flag("--dry-run", arguments.dryRun,
                     "List what transfer codes would add, and write nothing");
}

// Links come one per line from standard input, or from the terminal without echo (a link holds
// the token's secret); never from the command line, where ps and the shell history show them.
int RunAddLink(Session& session, const Arguments& arguments) {
    const StringTable& strings = session.Strings();
    std::vector<std::string> links;
    std::vector<std::string> origins;  // "Line 3" or "QR code 2", for the refusals
    const bool fromImages = !arguments.qrImages.empty();
    if (fromImages) {
        // Every image is read before anything is judged: a migration batch photographed code by
        // code is taken whole.
        for (const std::string& image : arguments.qrImages) {
            QrFileResult read = ReadQrImageFile(image);
            if (!read.moduleError.empty()) {
                session.MessageText(strings.Format(StringId::QrModuleMissing, {read.moduleError}));
                Wipe(links);
                return kExitFailure;
            }
            if (read.error != QrImageError::None) {
                session.MessageText(QrImageRefusal(strings, read.error, image));
                Wipe(links);
                return kExitFailure;
            }
            if (read.texts.empty()) {
                session.MessageText(arguments.qrImages.size() == 1
                                        ? strings.Text(StringId::QrNoCode)
                                        : image + ": " + strings.Text(StringId::QrNoCode));
                Wipe(links);
                return kExitFailure;
            }
            for (std::size_t i = 0; i < read.texts.size(); ++i) {
                const std::string code = strings.Format(StringId::QrCode, {std::to_string(i + 1)});
                origins.push_back(arguments.qrImages.size() == 1 ? code : image + ": " + code);
                links.push_back(std::move(read.texts[i]));
            }
            Wipe(read.texts);
        }
    } else {
        // On a terminal an empty line ends the list; from a pipe or file blank lines are skipped.
        const bool terminal = ::isatty(STDIN_FILENO) == 1;
        const std::string prompt = strings.Text(StringId::CliLinkPrompt);
        int lineNumber = 0;
        while (auto line = session.Screen().ReadData(prompt)) {
            ++lineNumber;
            if (IsBlankLine(*line)) {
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
        const int status = ImportLinks(session, links, arguments.dryRun);
        Wipe(links);
        return status;
    }
    const std::vector<LinkAddResult> results = AddKeyLinks(session.Store(), strings, links);
    Wipe(links);
    int added = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].Done()) {
            ++added;
            if (!results[i].shortened.empty()) {
                session.MessageText(fromImages
                                        ? origins[i] + ": " + results[i].shortened
                                        : strings.Format(StringId::LinkLineRefused,
                                                         {origins[i], results[i].shortened}));
            }
        } else if (fromImages) {
            session.MessageText(origins[i] + ": " + results[i].reason);
        } else {
            session.MessageText(
                strings.Format(StringId::LinkLineRefused, {origins[i], results[i].reason}));
        }
    }
    session.Out() << strings.Format(StringId::LinksAdded,
                                    {std::to_string(added), std::to_string(results.size())})
                  << '\n';
    if (added == 0) {
        return kExitFailure;
    }
    return added == static_cast<int>(results.size()) ? kExitSuccess : kExitPartial;
}

void DeclareExport(CLI::App& command, Arguments& arguments) {
    AddIndexArgument(command, arguments);
    command
        .add_option("--qr", arguments.file,
                    "Write the link's QR code to this new PNG file (mode 0600) instead of "
                    "printing the link")
        ->check(NonEmpty("FILE"));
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
    ScopedWipe linkWipe(exported.link);
    if (arguments.file.empty()) {
        session.Out() << exported.link << '\n';
        return kExitSuccess;
    }
    QrFileResult image = EncodeQrImage(exported.link);
    ScopedWipe imageWipe(image.png);
    if (!image.moduleError.empty()) {
        session.MessageText(strings.Format(StringId::QrModuleMissing, {image.moduleError}));
        return kExitFailure;
    }
    if (image.textTooLong) {
        session.Message(StringId::QrTooLong);
        return kExitFailure;
    }
    if (image.error != QrImageError::None) {
        session.MessageText(QrImageRefusal(strings, image.error, arguments.file));
        return kExitFailure;
    }
    const SecretFileResult written = WriteSecretFile(arguments.file, image.png, arguments.force);
    if (!written.Ok()) {
        session.MessageText(SecretFileProblemText(strings, written, arguments.file));
        return kExitFailure;
    }
    session.MessageText(strings.Format(StringId::CliQrWritten, {arguments.file}));
    return kExitSuccess;
}

}  // namespace zentrova
