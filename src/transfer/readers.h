#pragma once
// The format readers behind ReadImport, one per file family, and what they share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/importers.h"

namespace zentrova::transfer {

ImportReading ReadLinkList(std::string_view content);
ImportReading ReadAndOtp(std::string_view content, const ImportPasswordPrompt& askForPassword);
ImportReading ReadAegis(std::string_view content, const ImportPasswordPrompt& askForPassword);
ImportReading ReadTwoFas(std::string_view content, const ImportPasswordPrompt& askForPassword);
ImportReading ReadBitwarden(std::string_view content);
ImportReading ReadKeePassXml(std::string_view content);
ImportReading ReadKeePassCsv(std::string_view content);
ImportReading ReadPskc(std::string_view content, const ImportPasswordPrompt& askForPassword);
ImportReading ReadBitwardenCsv(std::string_view content);
ImportReading ReadProton(std::string_view content);
ImportReading ReadFreeOtpPlus(std::string_view content);
ImportReading ReadAuthenticatorPro(std::string_view content,
                                   const ImportPasswordPrompt& askForPassword);

// The first bytes of Authenticator Pro's encrypted backups: the current form (Argon2id and
// AES-GCM) and the legacy one (PBKDF2 and AES-CBC, refused).
inline constexpr std::string_view kAuthenticatorProMagic = "AUTHENTICATORPRO";
inline constexpr std::string_view kAuthenticatorProLegacyMagic = "AuthenticatorPro";

// Bitwarden's login totp field (a link, a bare base32 secret, or steam://secret) as an entry.
ImportEntry BitwardenTotpEntry(std::string_view totp, const std::string& name,
                               const std::string& user);

// KeePassXC's "otp" attribute in the form KeeOtp writes ("key=BASE32&size=8&step=45"), or
// KeePassXC's legacy attributes ("TOTP Seed", and "TOTP Settings" as "period;digits" or
// "period;S" for Steam), as an entry named title and user. Nothing when otp is neither.
std::optional<ImportEntry> EntryFromKeeOtp(std::string_view otp, const std::string& title,
                                           const std::string& user);
ImportEntry EntryFromKeePassLegacy(std::string_view seed, std::string_view settings,
                                   const std::string& title, const std::string& user);
// An otp attribute in any form KeePassXC keeps (a link, KeeOtp's form), named title and user
// when the link itself names nobody.
ImportEntry EntryFromKeePassOtp(std::string_view otp, const std::string& title,
                                const std::string& user);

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

// How deep JSON may nest ([ and { inside each other) before it is parsed. The exports we read nest
// a few levels; the parser and the wiping of its strings descend one level per nesting, so a file
// nested tens of thousands of levels deep would exhaust the stack. Checked before any parsing.
inline constexpr std::size_t kMaxJsonNesting = 64;
// Whether text nests no deeper than limit (brackets inside strings do not count).
bool JsonNestingWithin(std::string_view text, std::size_t limit = kMaxJsonNesting);
// The detail of a file refused for its nesting.
std::string JsonTooDeepDetail();

// The most key-derivation work one file may ask for: scrypt's N * r * p summed over every password
// slot tried (a slot costs about that many 128-byte block mixes). 2^22 is 16 slots at Aegis's
// default cost (N 2^15, r 8, p 1) or 4 at the highest single cost accepted, a few seconds; a file
// of many costly slots would otherwise keep a wrong password busy for minutes.
inline constexpr uint64_t kMaxKeyDerivationWorkPerFile = uint64_t{1} << 22;

// Which JSON shape the content has (Unknown when it is not JSON or none of ours).
ImportFormat DetectJsonFormat(std::string_view content);

}  // namespace zentrova::transfer
