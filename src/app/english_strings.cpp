// The built-in English texts. The language modules in resources/strings/ carry the same texts in
// their English column for the translators.
#include "app/english_strings.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>

namespace zentrova {

namespace {

using enum StringId;

// One row of kEnglish. The rows' order decides where each text lies in kPool, while kIndex is
// later sorted by id, so that order never affects a lookup.
struct EnglishString {
    // Stored as a uint32_t in kIndex. The static_assert below rejects a second row with the same
    // id, but an id with no row is not caught at build time: EnglishView returns nothing for it.
    StringId id;
    // The view's size counts bytes and excludes the literal's terminating NUL, so the pool holds
    // the texts with no separators. A text with non-ASCII letters, such as the Spanish or Chinese
    // menu entries, takes more bytes than it has characters.
    std::string_view text;
};

// In the order of StringId's declaration, as the translators read them. Read only while
// compiling: the program holds the pool and index below, which hold no pointer, so nothing of
// them is relocated at start and a page is read only when a text on it is shown.
constexpr EnglishString kEnglish[] = {
    {Label, "Label"},
    {AppName, "App Name"},
    {UserName, "User Name"},
    {PleaseSelectToken, "Please select a token."},
    {HostPassword, "Host Password"},
    {UserPassword, "User Password"},
    {UserSignature, "User Signature"},
    {HostSignature, "Host Signature"},
    {NotAvailable, "N/A"},
    {UserResponse, "User Response"},
    {HostResponse, "Host Response"},
    {DeleteQuestion,
     "Are you sure you want to delete this token:\nLabel: %s\nAppName: %s\nUserName: "
     "%s\nTokenName:%s"},
    {Property, "Property"},
    {Value, "Value"},
    {AppUrl, "App URL"},
    {ServiceUrl, "Service URL"},
    {FailedToDecode, "Failed to decode the token."},
    {AppTitle, "Vostrel Zentrova"},
    {IncorrectPassword, "Incorrect Password."},
    {EnterCorrectNewPassword, "Please enter correct new password"},
    {SerialNumber, "Serial Number"},
    {Error, "Error"},
    {FailedToDownload, "Failed to download the token."},
    {RestartToTakeEffect, "Please restart Zentrova to take effect."},
    {Synchronised, "Your token has been successfully Synchronised."},
    {FailedToSynchronise, "Failed to synchronise the token."},
    {LoadLocalizationFailed, "Load localiztion file failed."},
    {OcraSuite, "OCRA Suite"},

    {MenuOtp, "OTP"},
    {MenuMenu, "Menu"},
    {MenuSign, "&Sign"},
    {MenuChallenge, "C&hallenge"},
    {MenuTokenManagement, "&Token Management"},
    {MenuDownload, "&Download"},
    {MenuInstall, "&Install"},
    {MenuDelete, "D&elete"},
    {MenuDeleteToken, "&Delete Token"},
    {MenuSynchronise, "S&ynchronise"},
    {MenuProperties, "&Properties"},
    {MenuView, "&View"},
    {MenuIcon, "&Icon"},
    {MenuSmallIcon, "&Small Icon"},
    {MenuList, "&List"},
    {MenuDetail, "&Detail"},
    {MenuChangePin, "Change &PIN"},
    {MenuLanguage, "&Language"},
    {MenuEnglish, "&English"},
    {MenuSpanish, "E&spa\u00f1ol"},
    {MenuChinese, "\u4e2d\u6587(&C)"},
    {MenuAbout, "&About"},
    {MenuExit, "E&xit"},
    {MenuBack, "Back"},
    {MenuOptions, "Options"},
    {MenuCopy, "&Copy"},
    {MenuLogin, "&Login"},

    {ButtonOk, "OK"},
    {ButtonCancel, "Cancel"},
    {ButtonYes, "&Yes"},
    {ButtonNo, "&No"},
    {AboutTitle, "About"},
    {AboutVersion, "ZentrovaCE v5.2"},
    {AboutAlgorithms, "(OATH OCRA v11)"},
    {AboutDescription, "Software authentication token"},
    {AboutCopyright, "Copyright (C) Vostrel Security"},
    {InstallTitle, "Install Token"},
    {InstallName, "Name:"},
    {InstallSerial, "Serial:"},
    {InstallSeed, "Seed:"},
    {SignTitle, "Sign"},
    {SignData, "Signing Data:"},
    {TokenPin, "Token Pin (if any):"},
    {ChallengeTitle, "Challenge"},
    {ChallengeCode, "Challenge Code:"},
    {PinServiceTitle, "PIN service"},
    {OldPin, "Old PIN:"},
    {NewPin, "New PIN:"},
    {ConfirmPin, "Confirm PIN:"},
    {PropertiesTitle, "Properties"},
    {PropertiesLabel, "Label"},
    {DownloadTitle, "Download Token"},
    {DownloadServiceUrl, "Service URL:"},
    {DownloadUserName, "User Name:"},
    {DownloadPassword, "Password:"},
    {LoginTitle, "Login"},
    {LoginPrompt, "Please enter your PIN code:"},
    {LoginButton, "Login"},
    {AuthorizationTitle, "Authorization Code"},
    {AuthorizationPrompt, "Please enter your authorization code:"},
    {AuthorizationOk, "&OK"},

    {UnexpectedError, "Unexpected error: %s"},
    {StoreDamaged,
     "The token file %s could not be read correctly: %s\n\nThe tokens that could be read are "
     "shown. The file itself has not been changed and will not be overwritten."},
    {StoreDamagedKeptAside,
     "The token file %s could not be read correctly: %s\n\nThe tokens that could be read are "
     "shown. The file itself has not been changed. Before tokens are saved again, it is kept "
     "as %s."},
    {DamageTruncatedHeader, "the file is shorter than its header."},
    {DamageTruncatedFrame, "the file ends in the middle of a token."},
    {DamageBadFrameLength, "a token entry has an impossible length."},
    {DamageBadFrameContent, "a token entry cannot be decrypted."},
    {DamageForeignDevice,
     "it was written on another computer, or with another default PIN setting."},
    {SaveFailed, "The tokens could not be saved to %s. The previous token file is unchanged."},
    {UrlNotOpened,
     "The token's web address was not opened, because only http and https addresses are "
     "opened:\n%s"},
    {PinTooLong, "The new PIN must not be longer than 63 bytes."},
    {StoreUnreadable,
     "The token file %s exists but cannot be opened. Zentrova closes without changing it; "
     "check that the file can be read."},

    {BusyWorking, "Please wait..."},
    {CountdownRemaining, "%d seconds remaining"},
    {ClipboardCopied, "Copied. The clipboard is cleared after %d seconds."},
    {NoTokens,
     "No tokens yet. To add one, choose Menu > Token Management > Add from link or QR code."},
    {ResultViewName, "Result"},
    {TokenListName, "Tokens"},
    {CountdownToList, "Back to the list in %d s"},
    {IncorrectPinAttemptsLeft, "Incorrect PIN. Attempts left: %d"},
    {AttemptsLeft, "Attempts left: %d"},
    {DeleteTokenQuestion, "Are you sure you want to delete this token?"},
    {FieldLine, "%s: %s"},
    {TokenNameField, "Token Name"},
    {TokenAdded, "Token added: %s"},
    {PinChanged, "The PIN was changed."},
    {PinRemoved, "The PIN was removed: Zentrova starts without asking for one."},
    {PropertyType, "Type"},
    {PropertyDigits, "Digits"},
    {PropertyPeriod, "Period"},
    {PropertyCounter, "Counter"},
    {PeriodSeconds, "%d s"},
    {TypeCounter, "Counter-based (HOTP)"},
    {TypeTime, "Time-based (TOTP)"},
    {TypeChallengeResponse, "Challenge-response"},
    {TypeCounterTime, "Counter and time"},
    {TypeOcraCounter, "OCRA, counter-based"},
    {TypeOcraTime, "OCRA, time-based"},
    {ShowSeed, "S&how seed"},
    {OpenImageTitle, "Open a QR Code Image"},
    {ClearSearch, "Clear search"},
    {PinsDiffer, "The two new PINs differ. Type the same new PIN in both fields."},
    {LinksAddedAll, "Tokens added: %d"},

    {CliPinPrompt, "PIN: "},
    {CliAuthorizationPrompt, "Authorization code: "},
    {CliConfirmPrompt, "%s [y/N] "},
    {CliNewPinPrompt, "New PIN: "},
    {CliConfirmPinPrompt, "Confirm PIN: "},
    {CliOldPinPrompt, "Old PIN: "},
    {CliNoSuchToken, "There is no token number %s."},
    {CliNoTokens, "No tokens."},
    {CliPasswordPrompt, "Password: "},
    {CliRemaining, "valid for %d s"},
    {CliCounter, "Counter"},
    {CliType, "Type"},
    {CliNoTokenWithSerial, "No token has the serial number %s."},
    {CliNoTokenWithLabel, "No token has the label %s."},
    {CliSeveralTokens, "%s tokens match; choose one by its INDEX (or --label):"},

    {StoreBusy,
     "The token store is busy: another Zentrova program is changing it. Nothing was changed; "
     "try again in a moment."},
    {StoreLockFailed,
     "The token store in %s could not be locked for a change (%s). Nothing was changed."},
    {StoreReadFailed,
     "The token file %s could not be read completely (%s). Nothing was saved over it."},
    {TokenGone, "This token is no longer in the token store: another Zentrova program deleted it."},
    {PinChangedElsewhere,
     "The PIN of the token store was changed by another Zentrova program. Please enter the new "
     "PIN."},
    {CliPinChangedElsewhere,
     "The PIN of the token store was changed by another Zentrova program while this command "
     "ran. Nothing was changed; run the command again."},
    {DamageTrailingFrames, "it holds more token entries than its header announces."},
    {SeedWrongLength, "The seed must have exactly 18 digits."},
    {SeedNotDigits, "The seed may hold only the digits 0 to 9, and must start with 0 or 1."},
    {SeedSerialInvalid, "The serial number must be shorter than 32 bytes."},
    {SeedSerialMismatch,
     "The seed does not belong to this serial number: check the serial number."},
    {SeedCheckDigit, "The seed's check digit does not match: check the seed for a typing error."},
    {TokenAlreadyInstalled, "This token is already installed (serial number %s)."},
    {ValueHoldsFor, "This value holds for %d s"},
    {TimePartExpiresIn, "Its time part expires in %d s"},
    {TimePartExpired, "Its time part has expired. Choose OTP for a new value."},
    {CopiedClearedIn, "Copied; cleared in %d s"},
    {Copied, "Copied"},
    {NoAppUrl, "This token has no App URL, so there is no page to log in to."},
    {NoBrowser, "No web browser could be started to open %s."},
    {TooManyWrongPins, "The PIN was wrong four times. The program closes now."},
    {BlobFieldTooLong,
     "The token was refused: its %s is longer than the %d bytes the token file keeps, and a "
     "shortened one would be wrong."},
    {FieldAppId, "App Id"},
    {FieldOcraSuite, "OCRA suite"},
    {SoftKeysName, "Commands"},
    {LinkNotOtpauth, "This is not an otpauth:// link."},
    {LinkUnknownType, "The link's type \"%s\" is neither totp nor hotp."},
    {LinkMissingAccount, "The link names no account."},
    {LinkBadPercentEncoding,
     "The %s of the link has a '%%' that is not followed by two hexadecimal digits."},
    {LinkNotUtf8, "The %s of the link is not UTF-8 text."},
    {LinkControlCharacter, "The %s of the link contains a control character."},
    {LinkDuplicateParameter, "The parameter \"%s\" appears more than once in the link."},
    {LinkMissingSecret, "The link has no secret."},
    {LinkBadSecretCharacter,
     "The secret contains \"%s\", which is not a base32 character (A-Z, 2-7)."},
    {LinkBadSecretLength, "The secret's %d base32 characters do not make a whole number of bytes."},
    {LinkKeyTooLong, "The secret is %d bytes long; a token holds at most 128 bytes."},
    {LinkUnsupportedAlgorithm,
     "The link uses %s. Zentrova computes passwords with HMAC-SHA1 only, so this token would "
     "give wrong passwords."},
    {LinkUnknownAlgorithm, "The algorithm \"%s\" is unknown; only SHA1 is supported."},
    {LinkBadDigits, "The number of digits \"%s\" is not a number from 6 to 10."},
    {LinkBadPeriod, "The period \"%s\" is not a number of seconds from 1 to 32767."},
    {LinkMissingCounter, "The hotp link has no counter."},
    {LinkBadCounter, "The counter \"%s\" is not a whole number from 0 to 18446744073709551615."},
    {LinkDuplicate, "A token with this secret and account is already in the store."},
    {LinkLineRefused, "Line %s: %s"},
    {LinksAdded, "%d of %d tokens added."},
    {ExportUnsupportedType, "Only counter-based and time-based tokens can be exported as a link."},
    {ExportCheckDigit, "This token's passwords carry a check digit, which a link cannot express."},
    {ExportHostKey,
     "This token also computes host passwords with a host key, which a link cannot express."},
    {ExportLockedToDevice,
     "This token was provisioned for this device and stays bound to it; it cannot be "
     "exported."},
    {ExportNoKey, "This token has no usable key."},
    {ExportBadDigits,
     "This token's passwords have a number of digits a link cannot carry (6 to 10)."},
    {ExportBadTimer, "This token's time step is not a whole number of seconds from 1 to 32767."},
    {QrUnreadable, "The image %s cannot be read."},
    {QrUnknownImage, "The file %s is neither a PNG nor a JPEG image."},
    {QrBadImage, "The image %s is damaged."},
    {QrTooLarge, "The image %s is too large."},
    {QrNoCode, "No QR code was found in the image."},
    {QrUnwritable, "The QR code could not be written to %s."},
    {QrTooLong, "The link is too long for a QR code."},
    {QrCode, "QR code %d"},
    {QrModuleMissing, "QR images cannot be read or written: %s could not be loaded."},
    {MenuAddFromLink, "&Add from link or QR code..."},
    {MenuExport, "E&xport..."},
    {AddLinkTitle, "Add from Link or QR Code"},
    {AddLinkPrompt, "otpauth:// links, one per line:"},
    {AddLinkOpenImage, "&Open Image..."},
    {AddLinkClipboardImage, "&Clipboard Image"},
    {AddLinkNoClipboardImage, "The clipboard holds no image."},
    {AddLinkImageFilter, "Images (*.png *.jpg *.jpeg)"},
    {AddLinkAdd, "&Add"},
    {AddLinkNothing, "Paste at least one link, or open an image."},
    {ExportTitle, "Export Token"},
    {ExportWarning,
     "This QR code and link contain the token's secret: anyone who sees them can compute its "
     "passwords. Show them only to the device you are moving the token to."},
    {ExportCopyLink, "&Copy Link"},
    {ExportSaveQr, "&Save QR Code..."},
    {ExportPinPrompt, "Enter your PIN to show the token's secret:"},
    {ExportPngFilter, "PNG images (*.png)"},
    {ExportLinkName, "Link"},
    {SearchPlaceholder, "Search (Ctrl+F)"},
    {SearchName, "Search tokens"},
    {SearchNoMatch, "No token matches the search."},
    {ExportQrName, "QR code of the link"},
    {CliLinkPrompt, "otpauth:// link (an empty line ends): "},
    {CliQrWritten, "QR code written to %s."},
    {LockedText, "Locked \u2014 press Enter to unlock."},
    {UnlockButton, "&Unlock"},
    {LockedName, "Locked"},
    {ScanScreen, "Scan &Screen"},
    {ScanScreenNoCode,
     "No QR code was found on the screen. Show the code where no window covers it."},
    {ScanScreenUnavailable, "The screen cannot be read: %s"},
    {ScanScreenRefused,
     "The desktop did not hand over a picture of the screen (it was cancelled or refused)."},
    {ImportAdded, "Added: %s"},
    {ImportWouldAdd, "Would add: %s"},
    {ImportRefused, "Refused: %s: %s"},
    {ImportSkipped, "Skipped: %s: %s"},
    {ImportDuplicate,
     "A token with this secret and account is already in the store or earlier in the file."},
    {ImportPreviewSummary, "%d of %d tokens would be added; nothing was written."},
    {ImportPasswordPrompt, "Password of %s: "},
    {ImportWrongPassword, "The password does not open %s, or the file was changed."},
    {ImportUnrecognised, "%s is in no format Zentrova can import."},
    {ImportMalformed, "%s is not a valid %s file (%s)."},
    {ImportUnsupported, "%s cannot be imported: Zentrova does not read %s."},
    {ImportCancelled, "The import was cancelled; nothing was added."},
    {ImportIncompleteBatch,
     "Transfer code %s of the batch is missing: scan every code of the batch. Nothing was "
     "added."},
    {ImportRefuseAlgorithm,
     "The token uses %s. Zentrova computes passwords with HMAC-SHA1 only, so this token would "
     "give wrong passwords."},
    {ImportRefuseSteam, "Steam tokens give five-letter codes, which Zentrova cannot compute."},
    {ImportRefuseType,
     "The token type \"%s\" is not supported; only time-based (TOTP) and counter-based (HOTP) "
     "tokens are."},
    {ImportRefuseName, "The entry names neither an issuer nor an account."},
    {ImportRefuseSecret, "The secret cannot be decoded (%s)."},
    {ImportRefuseNotDecimal, "The token's values are written as %s, not as decimal digits."},
    {ImportRefuseMalformed, "The entry is incomplete or damaged (%s)."},
    {ImportEntryNumber, "Entry %d"},
    {MenuImport, "I&mport from another app..."},
    {ImportTitle, "Import from Another App"},
    {ImportFileFilter,
     "Authenticator exports (*.json *.aes *.2fas *.xml *.csv *.txt *.pskc);;All files (*)"},
    {ImportPreviewIntro,
     "%s: %d of %d tokens can be added. Nothing is written until you choose Import."},
    {ImportButton, "&Import"},
    {ImportPasswordLabel, "%s is encrypted. Enter its password:"},
    {ImportColumnToken, "Token"},
    {ImportColumnResult, "Result"},
    {ImportWillAdd, "Will be added"},
    {ImportNothingToAdd, "No token of %s can be added."},
    {BackupPasswordPrompt, "Backup password: "},
    {BackupPasswordAgain, "The same password again: "},
    {BackupPasswordMismatch, "The two passwords differ; nothing was written."},
    {BackupPasswordTooShort, "The password needs at least %d characters; nothing was written."},
    {BackupWritten, "%d tokens backed up to %s."},
    {TokenLeftOut, "Left out: %s: %s"},
    {BackupNotBackup, "%s is not a Zentrova backup."},
    {BackupNewerVersion, "%s was written by a newer version of Zentrova."},
    {BackupCostRefused,
     "%s asks for a key derivation this program does not run (unknown, or far too costly)."},
    {BackupCut, "%s is cut short: the file ends before its content does."},
    {BackupExtraBytes, "%s has bytes after its end; it was changed."},
    {BackupWrongPassword, "The password is wrong (or the backup's header was changed)."},
    {BackupDamaged, "%s was changed after it was written: its content does not match its tag."},
    {BackupBadContent, "%s holds no token list this version can read."},
    {BackupNoMemory, "There was not enough memory to derive the backup's key."},
    {RestoreDone, "%d tokens added, %d counters moved up, %d already there unchanged."},
    {BackupNothing, "There is no token that may leave this device; nothing was written."},
    {MenuBackup, "&Back up..."},
    {BackupTitle, "Back Up Tokens"},
    {BackupFilter, "Zentrova backups (*.zbak)"},
    {BackupPasswordExplained,
     "The backup is encrypted with this password. Without it the backup cannot be restored."},
    {MigrationDigits, "Migration codes carry only 6 or 8 digits."},
    {MigrationStep, "Migration codes carry only a 30-second time step."},
    {MigrationWritten, "%d tokens in %d QR codes: %s"},
    {VaultWritten, "%d tokens written to the vault %s."},
    {NothingToExport, "No token can go to another app; nothing was written."},
    {VaultPasswordPrompt, "Vault password: "},
    {RestoreWouldDo,
     "Would add %d tokens, move %d counters up and leave %d unchanged; nothing was written."},
    {LabelChanged, "Label changed: %s"},
    {TokenDeleted, "Token deleted: %s"},
    {ReasonInvalidUrl, "The address is not an http or https URL that can be used."},
    {ReasonLibraryMissing, "The network library could not be loaded: %s"},
    {ReasonHostNotFound, "The server's host name was not found."},
    {ReasonConnectionRefused,
     "The server refused the connection (nothing accepts connections at that address and "
     "port)."},
    {ReasonConnectTimedOut, "The connection to the server timed out."},
    {ReasonCertificateUntrusted,
     "The server's certificate is not issued by a trusted authority. If the server uses a "
     "private certificate authority, the CaFile setting must name that authority's certificate "
     "file."},
    {ReasonCertificateWrongHost, "The server's certificate was issued for another host name."},
    {ReasonCertificateExpired, "The server's certificate has expired or is not yet valid."},
    {ReasonCaFileUnusable, "The certificate file named by the CaFile setting cannot be read."},
    {ReasonSecureChannel, "No secure connection could be made with the server: %s"},
    {ReasonHttpClientError, "The server refused the request (HTTP status %s)."},
    {ReasonHttpServerError, "The server reported an error of its own (HTTP status %s)."},
    {ReasonLoginRequired, "The server asks for a log-on, which Zentrova does not send."},
    {ReasonConnectionLost, "The connection to the server broke before the answer was complete."},
    {ReasonTooSlow, "The server answered too slowly; the call was stopped at its time limit."},
    {ReasonTooLarge, "The server's answer is larger than any real answer; it was not read."},
    {ReasonCancelled, "The call was cancelled."},
    {ReasonNotXmlRpc, "The server's answer is not an XML-RPC answer."},
    {ReasonRedirected,
     "The server sent the request on to another address (HTTP status %s); Zentrova does not "
     "follow such redirects."},
    {ReasonOutOfMemory, "There was not enough memory for the server's answer."},
    {ReasonOther, "The network call failed: %s"},
    {WrongAuthorizationCode, "The authorisation code does not fit this token."},
    {FileIsDirectory, "%s is a directory, not a file."},
    {FileNotRegular, "%s is not a regular file (it is a pipe, a device or a socket)."},
    {FileTooLarge, "%s is larger than %s bytes, far more than such a file holds."},
    {FileUnreadable, "%s cannot be read: %s"},
    {FileMissing, "%s does not exist."},
    {SettingsUnreadable,
     "The settings file cannot be used, so the default settings apply and the file is left as "
     "it is: %s"},
    {InputLineTooLong, "An input line is longer than %s bytes; the input was not read further."},
    {ReasonServerFault, "The server answered with a fault: %s"},
    {LibraryMissing, "A library Zentrova needs for this could not be loaded: %s"},
    {TokenUsedUp,
     "This token has given its last value: its counter cannot move past %s, and counting again "
     "from 0 would repeat old values."},
    {LinkUnsupportedEncoder,
     "The link asks for values in the \"%s\" encoding; only decimal digits are supported."},
    {LinkCounterUsedUp, "The counter is at its last value, %s: the token would give no value."},
    {LinkAccountShortened,
     "Added, but the account name is longer than the token keeps and was shortened to \"%s\"."},
    {LinkIssuerShortened,
     "Added, but the issuer is longer than the token keeps and was shortened to \"%s\"."},
    {CliStoreStayedLocked, "The token store stayed locked."},
    {CliSecretInputEnded, "Nothing was given for \"%s\": the input ended."},
    {CliSecretsFileEnded, "The secrets file has no line left for \"%s\"."},
    {CliSecretNoTerminal,
     "\"%s\" is never read from standard input, which carries this command's data, and there "
     "is no terminal to ask on: put it in a file and give --secrets-file FILE."},
    {CliSecretsFileOtherOwner, "The secrets file %s belongs to another user."},
    {CliSecretsFileOpen,
     "Other users may read or change the secrets file %s (mode %s): allow only yourself (chmod "
     "600)."},
    {SecretFileExists, "%s already exists; give --force to replace it."},
    {SecretFileSymlink,
     "%s is a symbolic link; a file that holds a secret is never written through one. Name the "
     "file itself."},
    {SecretFileNotRegular, "%s is not a regular file, so it is not replaced."},
    {SecretFileFailed, "%s could not be written: %s"},
    {DamageTagMismatch, "its integrity check does not match: bytes changed after it was saved."},
    {UnreadTokens, "These tokens could not be read (positions as before the damage): %s"},
    {UnreadTokenSerial, "%s (serial number %s)"},
    {MissingTokens, "%s more tokens announced by the file are missing."},
    {ReasonNotRegularFile, "not a regular file, but a pipe, a device or a socket"},
    {StoreNewerFormat,
     "The token file %s was written by a newer version of Zentrova (format %s). Its tokens are "
     "shown as far as this version can read them; nothing is saved to it."},
    {WaitingForOtherProgram,
     "Waiting for another program to finish its change of the token store..."},
    {CliDamagedIndexRefused,
     "Some tokens of the damaged token file could not be read, so token number %s may now be "
     "another token than before. Check the positions with list, then repeat the command with "
     "--accept-damage."},
    {CliNoPinGiven,
     "The token store is protected by a PIN and no PIN was given, so it stays locked."},
    {RecoverDone, "%s tokens recovered from %s; %s were already in the token store."},
    {RecoverWrongPin,
     "%s cannot be read with the current PIN on this computer: it was saved under another PIN "
     "or on another computer."},
    {RecoverNotAStore, "%s is not a token file: %s"},
    {MenuRestore, "&Restore from backup..."},
    {RestoreTitle, "Restore from Backup"},
    {RestorePreviewIntro,
     "%s: %d tokens will be added, %d counters move up and %d tokens stay as they are. "
     "Nothing is written until you choose Restore."},
    {RestoreButton, "&Restore"},
    {RestoreWillRaise, "Already in the store; its counter moves up to the backup's"},
    {RestoreUnchanged, "Already in the store with the same or a higher counter; unchanged"},
    {RestoreLeftOnDevice,
     "Bound to the device it was backed up on, so the backup does not hold it."},
    {RestoreNothingToDo,
     "Every token of %s is already in the store with the same or a higher counter; there is "
     "nothing to restore."},
    {BackupPasswordLabel, "%s is a Zentrova backup. Enter its password:"},
    {RestoreFileFilter, "Zentrova backups (*.zbak);;All files (*)"},
    {ImportDescriptorInWindow,
     "%s is a token descriptor file, which zentrova-cli import reads; this dialog reads other "
     "apps' exports and Zentrova backups."},
    // --- Trust: saves the disk did not confirm, refusals that say why ---
    {SaveUnconfirmed,
     "The change is in %s, but the disk did not confirm it (%s): the change may not survive a "
     "power cut."},
    {ValueUnconfirmed,
     "The token's counter moved in %s, but the disk did not confirm it (%s): the change may not "
     "survive a power cut, so no value is shown."},
    {MigrationPartsRemoved,
     "Removed again the codes written before: %s. A set of migration codes is written whole or "
     "not at all."},
    {RecoverTooLarge, "it is larger than any token file (more than %s bytes)"},
    // --- Protected store form ---------------------------------------------------
    {DamageBadKeyBlock,
     "its key block (how the store key is made) is damaged or asks for a cost outside the accepted "
     "bounds."},
    {ProtectNeedsPin,
     "The token store has no PIN, so it cannot be protected: a protected store is only as strong "
     "as its PIN. Set a PIN first (change-pin)."},
    {ProtectBackupFirst,
     "A protected token store opens only on this computer: its device key (%s) never travels with "
     "it. Make a backup first (zentrova-cli backup FILE); a backup is the way to move your tokens "
     "to another computer."},
    {ProtectDone,
     "The token store is now protected: its key comes from your PIN through Argon2id (64 MiB, 3 "
     "passes) and from the device key in %s."},
    {UnprotectDone,
     "The token store is back in the original form: its key comes from your PIN and this "
     "computer's identifier."},
    {ProtectAlready, "The token store is already protected; nothing was changed."},
    {UnprotectNotProtected, "The token store is not protected; nothing was changed."},
    {DeviceKeyMissing,
     "The token store %s is protected with a device key that is not on this computer (%s is "
     "missing). A protected store opens only on the computer that protected it, so it was left "
     "unchanged. To move tokens to another computer, make a backup on the old one (zentrova-cli "
     "backup) and restore it here."},
    {DeviceKeyForeign,
     "The device key %s is not the one that protected the token store %s (it comes from another "
     "computer, or was made anew). The store was left unchanged. To move tokens to another "
     "computer, make a backup on the old one (zentrova-cli backup) and restore it here."},
    {DeviceKeyUnreadable,
     "The device key file %s cannot be used: it must be a regular file of 32 bytes that only you "
     "may read (mode 0600)."},
    {DeviceKeyWriteFailed, "The device key file %s could not be created: %s"},
    {ChipUnavailable,
     "This computer's security chip (TPM 2.0) could not be used, so the store was not changed. "
     "Protect it with the key file instead (zentrova-cli protect --key-file)."},
    {ProtectPinPrompt, "Enter the PIN of the token store: "},
    {ProtectPinAgainPrompt, "Enter the PIN again: "},
    {ProtectPinMismatch,
     "The PIN typed is not the PIN of the token store (or the two differ); nothing was changed."},
    {ProtectSaveFailed,
     "The token store could not be converted: %s. It stays in its previous form."},
    {ChipLockedOut,
     "The security chip (TPM 2.0) locked further PIN tries after too many wrong PINs; it takes the "
     "next try in about %s seconds. The token store was left unchanged."},
    {ChipForeign,
     "The token store %s is sealed by the security chip (TPM 2.0) of another computer, or of this "
     "one before its chip was cleared, so it does not open here; it was left unchanged. To move "
     "tokens to another computer, make a backup on the old one (zentrova-cli backup) and restore "
     "it here."},
    {ChipUnreachable,
     "The token store %s is protected by the security chip (TPM 2.0), which could not be reached "
     "through %s. It was left unchanged."},
    {ProtectDoneChip,
     "The token store is now protected: its key comes from your PIN through Argon2id (64 MiB, 3 "
     "passes) and from a device key sealed by this computer's security chip (TPM 2.0), which "
     "counts wrong PINs."},
    {ProtectBackupFirstChip,
     "A token store protected by the security chip opens only on this computer, and not after its "
     "chip is cleared. Make a backup first (zentrova-cli backup FILE); a backup is the way to move "
     "your tokens to another computer."},
    {ChipFailed,
     "The security chip (TPM 2.0) could not unseal the key of the token store %s. It was left "
     "unchanged."},
    {PinTooShort,
     "The new PIN must have at least 4 characters. An empty PIN cannot be set: a store without a "
     "PIN is keyed with the default PIN, which anybody can type."},
    {PinShortWarning,
     "A PIN of fewer than 6 characters is weak: in the original form the PIN is all that protects "
     "a copy of the token file, and one guess costs microseconds. Choose a longer PIN, or protect "
     "the store (zentrova-cli protect)."},
    // --- Formats of other apps: readers, exports, SHA-2 and Steam tokens ---------
    {ImportNoKnownFormat, "%s is in no format Zentrova reads. It reads: %s."},
    {ImportNameTheFormat,
     "If the file is in one of these formats, name it with --format (--format andotp for an "
     "andOTP backup of the old form, for one)."},
    {ImportRefuseTimeOrigin,
     "The token counts its time steps from another start or with a clock drift (%s); Zentrova's "
     "time-based tokens count them from 1970 with the computer's clock, so its values would be "
     "wrong."},
    {LinksFileWritten,
     "%d tokens written to %s as otpauth:// links, one per line. The file holds their secrets "
     "unencrypted: import it where it goes, then delete it."},
    {PlainVaultWritten,
     "%d tokens written to the unencrypted vault %s. The file holds their secrets unencrypted: "
     "import it where it goes, then delete it."},
    // --- SHA-256/512 and Steam tokens in the store's newer form ---------
    {NewerFormatQuestion,
     "Adding SHA-256, SHA-512 or Steam tokens converts the token store %s to its newer form. This "
     "store will no longer open in programs that read only the original store format. Convert it?"},
    {NeedsNewerFormat,
     "Not added: a SHA-256, SHA-512 or Steam token needs the token store's newer form, and "
     "converting the store was not allowed."},
    {NeedsNewerFormatFlag,
     "Not added: a SHA-256, SHA-512 or Steam token needs the token store's newer form, which "
     "programs that read only the original store format cannot open. Answer yes on a terminal, or "
     "give --allow-newer-format to convert the store."},
    {UnprotectRefusedNewerTokens,
     "The token store stays in its newer form while it holds tokens the original form cannot "
     "express: %s. Delete them first to convert it back."},
    {UnprotectKeptNewerForm,
     "Protection is off. The store stays in its newer form while it holds tokens the original form "
     "cannot express: %s."},
    {PropertyAlgorithm, "Algorithm"},
    {TypeSteam, "Steam Guard, time-based"},
    {NewerFormatQuestionTitle, "Convert the token store"},
    {SteamNeedsSha1,
     "A Steam token computes its codes with HMAC-SHA1; this one names %s, so its codes would be "
     "wrong."},
    {AlgorithmUnknownNow,
     "The algorithm \"%s\" is unknown; Zentrova computes with SHA1, SHA256 and SHA512."},
    {KeyringOn,
     "The login keyring now keeps the PIN of the token store %s: Zentrova opens without asking "
     "while the keyring is open. The window's lock still asks for the PIN."},
    {KeyringOff,
     "The login keyring no longer keeps the PIN of the token store %s; its item was removed."},
    {KeyringFailed,
     "The login keyring (Secret Service) could not be used: %s. Nothing was changed."},
    {KeyringNeedsPin, "The token store has no PIN, so there is nothing for the keyring to keep."},
    // --- The window's protection offer, tries left, the short-PIN warning ---------
    {ProtectOfferChip, "Protect the store with this computer's security &chip (TPM 2.0)"},
    {ProtectOfferKeyFile, "Protect the store with a device &key file on this computer"},
    {ProtectNoteChip,
     "The store's key then comes from your PIN through Argon2id and from a key sealed by the chip, "
     "which counts wrong PINs: a copy of the token file is worthless elsewhere. The store then "
     "opens only on this computer, and not after its chip is cleared; a backup moves your tokens."},
    {ProtectNoteKeyFile,
     "The store's key then comes from your PIN through Argon2id and from the device key in %s, "
     "kept outside the data folder: a copy of the data folder alone is worthless. The store then "
     "opens only on this computer; a backup moves your tokens."},
    {ProtectNoteIsOn,
     "The store is protected now. Clear the box to convert it back to the original form, keyed by "
     "your PIN and this computer's identifier."},
    {ProtectNoteNoPin,
     "A store without a PIN cannot be protected: the new PIN set here is what protects it."},
    {ProtectNoteOnlyProtection,
     "To change only the protection, type the old PIN and leave both new PIN fields empty."},
    {ProtectChipModuleMissing,
     "The security chip cannot be used: its module zentrova-tpm.so could not be loaded (%s). The "
     "device key file is offered instead."},
    {ProtectChipModuleMissingCli,
     "The security chip cannot be used: its module zentrova-tpm.so could not be loaded (%s), so "
     "the store was not changed. zentrova-cli protect --key-file protects it with a device key "
     "file instead."},
    {ProtectBackupQuestionChip,
     "A token store protected by the security chip opens only on this computer, and not after its "
     "chip is cleared: a backup is the way to move your tokens to another computer. Make a backup "
     "now, before the store is converted?"},
    {ProtectBackupQuestionKeyFile,
     "A protected token store opens only on this computer: its device key (%s) never travels with "
     "it, and a backup is the way to move your tokens to another computer. Make a backup now, "
     "before the store is converted?"},
    {ProtectNeedsPinWindow,
     "The token store has no PIN, so it cannot be protected: a protected store is only as strong "
     "as its PIN. Set a PIN first (Menu > Change PIN)."},
    {ProtectOnceQuestionChip,
     "The token store has a PIN now. Protect it with this computer's security chip (TPM 2.0) too? "
     "A copy of the token file is then worthless elsewhere, and the chip counts wrong PINs. This "
     "is asked once; Menu > Change PIN offers it at any time."},
    {ProtectOnceQuestionKeyFile,
     "The token store has a PIN now. Protect it with a device key file on this computer too? A "
     "copy of the data folder alone is then worthless. This is asked once; Menu > Change PIN "
     "offers it at any time."},
    {PinShortWarningWindow,
     "A PIN of fewer than 6 characters is weak: in the original form the PIN is all that protects "
     "a copy of the token file, and one guess costs microseconds. Choose a longer PIN, or protect "
     "the store (Menu > Change PIN)."},
    // --- The desktop program, part three: codes at a glance, tray, drop, readable dialogs
    {ChangePinTitle, "Change PIN"},
    {QrCodesFound, "QR codes found: %d. Their links are in the box; Add adds them."},
    {ExportTitleFor, "Export %s"},
    {MenuRename, "Re&name..."},
    {MenuCodesAtGlance, "Codes at a &glance"},
    {GlanceColumn, "Code"},
    {GlanceItemName, "%s: %s, %d s left"},
    {GlanceCodeName, "Code %s, %d s left"},
    {DropNothing, "Nothing to add: drop a QR code image or text with otpauth:// links."},
    // The desktop program: the tray
    {MenuCloseToTray, "&Close to tray"},
    {MenuStartInTray, "Start in &tray"},
    {TrayToolTip, "Zentrova: copy a code"},
    {TrayShowWindow, "&Show window"},
    {TrayUnlock, "&Unlock..."},
    {TrayQuit, "&Quit"},
    {TrayNoTokens, "No token has a value to copy"},
    {TrayCopyCounterQuestion, "Copying a value of %s moves its counter one step on. Copy it?"},
    {TrayCopiedFrom, "%s: copied; cleared in %d s"},
    {TrayCopyCounterItem, "%s (moves the counter)"},
    {TrayCopiedKept, "%s: copied"},
    // The desktop program: Export named, the import preview, the views
    {ExportTokenNamed, "Token: %s"},
};

// The sum of all text lengths, computed in an immediately invoked constexpr lambda because it must
// be a constant to size the std::array below. With only "Label" (5 bytes) and "App Name" (8 bytes)
// it would be 13.
constexpr std::size_t kPoolSize = [] {
    std::size_t size = 0;
    for (const EnglishString& entry : kEnglish) {
        // Sums bytes, not characters, matching the byte-by-byte copy into the pool.
        size += entry.text.size();
    }
    return size;
}();

// Every text, one after the other.
constexpr auto kPool = [] {
    // The braces value-initialise every byte. The copy loop then overwrites all of them, since the
    // sum of the lengths is exactly the array size.
    std::array<char, kPoolSize> pool{};
    // The write position. It ends at kPoolSize because it walks the same rows and lengths that
    // kPoolSize summed.
    std::size_t at = 0;
    for (const EnglishString& entry : kEnglish) {
        // Copies the texts in table order, each directly after the previous one. With "Label" then
        // "App Name", bytes 0 to 4 hold the first and bytes 5 to 12 the second.
        for (const char c : entry.text) {
            pool[at++] = c;
        }
    }
    return pool;
}();

// A pointer-free index entry: the text is found by adding offset to the pool's own address at
// lookup time, so the index is pure data fixed at build time.
struct PooledText {
    // The StringId's numeric value, compared as a plain integer by the sort and by the lookup.
    uint32_t id;
    // Where the text starts in kPool. It is valid only while the pool and the index are built in
    // the same table order.
    uint32_t offset;
    // The text's byte count. Lookups need it because the pool has no terminators between texts.
    uint32_t length;
};

// Where each id's text lies in the pool, sorted by id: a lookup is a binary search.
constexpr auto kIndex = [] {
    // One entry per table row, so index and pool describe the same set of texts.
    std::array<PooledText, std::size(kEnglish)> index{};
    // Rebuilds the running offset in the same walk as kPool's copy loop; if the two loops walked
    // the rows differently, every view would point at the wrong bytes.
    uint32_t offset = 0;
    for (std::size_t i = 0; i < index.size(); ++i) {
        // Each length is the same byte count the pool copied for that row.
        const auto length = static_cast<uint32_t>(kEnglish[i].text.size());
        // With the table starting "Label", "App Name", the first two entries are {Label, 0, 5} and
        // {AppName, 5, 8}.
        index[i] = {static_cast<uint32_t>(kEnglish[i].id), offset, length};
        // After the last row the offset equals kPoolSize.
        offset += length;
    }
    // Sorts only after every offset is set, so each entry carries its own offset to its new place,
    // while the pool stays in table order. The binary search in EnglishView needs this ascending
    // order.
    std::sort(index.begin(), index.end(),
              [](const PooledText& a, const PooledText& b) { return a.id < b.id; });
    return index;
}();

// A duplicate id would sit next to its twin once sorted, so a single adjacent comparison finds it
// and the build fails. Without this check, lower_bound would silently return the first of the two
// texts.
static_assert(std::adjacent_find(kIndex.begin(), kIndex.end(),
                                 [](const PooledText& a, const PooledText& b) {
                                     return a.id == b.id;
                                 }) == kIndex.end(),
              "one English text per id");

}  // namespace

// Takes a raw number, so a value outside StringId is simply not found. lower_bound gives the first
// entry whose id is not below the key: with ids 1, 3 and 7, a key of 3 lands on 3, a key of 4
// lands on 7, and a key of 9 reaches the end.
std::optional<std::string_view> EnglishView(uint32_t id) {
    const auto found =
        std::lower_bound(kIndex.begin(), kIndex.end(), id,
                         [](const PooledText& entry, uint32_t key) { return entry.id < key; });
    // Both tests are needed: reaching the end means the key is above every id, and a different id
    // means the key falls in a gap, as 4 lands on 7 in the example above.
    if (found == kIndex.end() || found->id != id) {
        return std::nullopt;
    }
    // The view points into kPool, which lives for the whole program, so the caller may keep it. No
    // NUL follows its last byte, so a caller needing a C string must copy it first.
    return std::string_view(kPool.data() + found->offset, found->length);
}

// Returns one id per English text, in ascending numeric order as kIndex is sorted, not in table
// order.
std::vector<StringId> EnglishIds() {
    std::vector<StringId> ids;
    // Reserves exactly one slot per index entry, so the loop below never reallocates.
    ids.reserve(kIndex.size());
    for (const PooledText& entry : kIndex) {
        // Converts back from the stored uint32_t. Every value came from a StringId in the table,
        // so each converted value names a declared id.
        ids.push_back(static_cast<StringId>(entry.id));
    }
    return ids;
}

}  // namespace zentrova
