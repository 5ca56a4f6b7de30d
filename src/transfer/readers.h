#pragma once
// The format readers behind ReadImport, one per file family, and what they share.
#include <string>
#include <string_view>

#include "transfer/importers.h"

namespace zentrova::transfer {

ImportReading ReadLinkList(std::string_view content);
ImportReading ReadAndOtp(std::string_view content, const ImportPasswordPrompt& askForPassword);
ImportReading ReadAegis(std::string_view content, const ImportPasswordPrompt& askForPassword);
ImportReading ReadTwoFas(std::string_view content);
ImportReading ReadBitwarden(std::string_view content);
ImportReading ReadKeePassXml(std::string_view content);
ImportReading ReadKeePassCsv(std::string_view content);
ImportReading ReadPskc(std::string_view content, const ImportPasswordPrompt& askForPassword);

// Why libxml2 cannot be used, in the loader's words, or empty when it can; opens it on the first
// call. While it is not empty, no XML file reads.
std::string XmlLibraryProblem();
// For tests only: opens this file instead of the built-in name. False, changing nothing, once the
// library was asked for.
bool UseXmlLibraryForTesting(const char* soname);

// A file-level problem.
ImportReading Problem(ImportFormat format, ImportProblem problem, std::string detail = {});
// An entry refused before its fields could be judged.
ImportEntry Refused(EntryRefusal refusal, std::string detail, std::string issuer = {},
                    std::string account = {});
// Base32 text into fields.secret (or secretProblem and secretDetail).
void SetBase32Secret(EntryFields& fields, std::string_view text);

// Which JSON shape the content has (Unknown when it is not JSON or none of ours).
ImportFormat DetectJsonFormat(std::string_view content);

}  // namespace zentrova::transfer
