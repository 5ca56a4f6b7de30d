#pragma once
// zentrova-cli import for other authenticators' export files, and the migration codes that
// add-link reads.
#include <filesystem>
#include <string>
#include <vector>

#include "transfer/importers.h"

namespace zentrova {

class Session;
struct Arguments;

// Imports file as format (Unknown: by its content). Nothing when the content is no format of
// the transfer readers (the caller then treats it as a token descriptor file), else the status.
std::optional<int> RunFileImport(Session& session, const std::filesystem::path& file,
                                 ImportFormat format, bool preview);

// Adds the tokens of links (otpauth:// and otpauth-migration://, the codes of one batch taken
// together) in one transaction and reports each; the exit status.
int ImportLinks(Session& session, const std::vector<std::string>& links, bool preview);

}  // namespace zentrova
