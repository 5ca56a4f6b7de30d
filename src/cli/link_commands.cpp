#include "cli/link_commands.h"

#include <unistd.h>
#include <CLI/CLI.hpp>

#include <ostream>

#include "app/key_links.h"
#include "cli/commands.h"
#include "cli/qr_files.h"
#include "cli/session.h"
#include "otp/secure_memory.h"

namespace zentrova {
namespace {

void WipeAll(std::vector<std::string>& texts) {
    for (std::string& text : texts) {
        Wipe(text);
    }
    texts.clear();
}

bool IsBlankLine(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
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
    command.add_option("--qr", arguments.file,
                       "Read the links from the QR codes of a PNG or JPEG image instead of from "
                       "standard input");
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
            origins.push_back(strings.Format(StringId::QrCode, {std::to_string(i + 1)}));
        }
    } else {
        // On a terminal an empty line ends the list; from a pipe or file blank lines are skipped.
        const bool terminal = ::isatty(STDIN_FILENO) == 1;
        const std::string prompt = strings.Text(StringId::CliLinkPrompt);
        int lineNumber = 0;
        while (auto line = session.Screen().ReadSecret(prompt)) {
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

    const std::vector<LinkAddResult> results = AddKeyLinks(session.Store(), strings, links);
    WipeAll(links);
    int added = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].added) {
            ++added;
        } else if (!arguments.file.empty()) {
            session.MessageText(origins[i] + ": " + results[i].refusal);
        } else {
            session.MessageText(
                strings.Format(StringId::LinkLineRefused, {origins[i], results[i].refusal}));
        }
    }
    session.Out() << strings.Format(StringId::LinksAdded,
                                    {std::to_string(added), std::to_string(results.size())})
                  << '\n';
    return !results.empty() && added == static_cast<int>(results.size()) ? kExitSuccess
                                                                         : kExitFailure;
}

void DeclareExport(CLI::App& command, Arguments& arguments) {
    AddIndexArgument(command, arguments);
    command.add_option("--qr", arguments.file,
                       "Write the link's QR code to this PNG file instead of printing the link");
}

// The link holds the token's secret: it goes to standard output (or the PNG file) only.
int RunExport(Session& session, const Arguments& arguments) {
    const StringTable& strings = session.Strings();
    session.Store().Lock();  // reads only: nothing to write back
    int status = kExitFailure;
    const auto index = ChosenToken(session, arguments, status);
    if (!index) {
        return status;
    }
    LinkExport exported = ExportKeyLink(session.Store(), strings, *index);
    if (exported.link.empty()) {
        session.MessageText(exported.refusal);
        return kExitFailure;
    }
    status = kExitSuccess;
    if (arguments.file.empty()) {
        session.Out() << exported.link << '\n';
    } else if (const QrFileResult written = WriteQrImageFile(arguments.file, exported.link);
               !written.moduleError.empty()) {
        session.MessageText(strings.Format(StringId::QrModuleMissing, {written.moduleError}));
        status = kExitFailure;
    } else if (written.textTooLong) {
        session.Message(StringId::QrTooLong);
        status = kExitFailure;
    } else if (written.error != QrImageError::None) {
        session.MessageText(QrImageRefusal(strings, written.error, arguments.file));
        status = kExitFailure;
    } else {
        session.MessageText(strings.Format(StringId::CliQrWritten, {arguments.file}));
    }
    Wipe(exported.link);
    return status;
}

}  // namespace zentrova
