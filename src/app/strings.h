#pragma once
// Every user-visible text of the program, addressed by a numeric identifier, and the languages.
//
// English is built in. A language module is a UTF-8 text file "<base name>.lang" in the strings/
// folder of the resource directory (see app/resources.h), one entry per line:
//
//     <id> TAB <English text> TAB <translation>
//
// '#' starts a comment line; blank lines are ignored. In both texts "\n", "\t" and "\\" stand for
// a line feed, a tab and a backslash. The English column is for the translator's reference only;
// the program reads the id and the translation. An id the module lacks, or whose translation has
// other placeholders than the English text, shows the English text.
//
// Placeholders: "%s" and "%d" take the next argument of Format in order; "%%" is a '%'.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/settings.h"

namespace zentrova {

enum class StringId : uint32_t {
    // --- Texts whose identifiers are fixed by the language modules' files -----------------------
    Label = 102,              // "Label"
    AppName = 103,            // "App Name"
    UserName = 104,           // "User Name"
    PleaseSelectToken = 106,  // "Please select a token."
    HostPassword = 107,       // "Host Password"
    UserPassword = 108,       // "User Password"
    UserSignature = 109,      // "User Signature"
    HostSignature = 110,      // "Host Signature"
    NotAvailable = 111,       // "N/A"
    UserResponse = 112,       // "User Response"
    HostResponse = 113,       // "Host Response"
    DeleteQuestion = 114,     // "Are you sure ... TokenName:%s" (label, app, user, token name)
    Property = 115,           // "Property"
    Value = 116,              // "Value"
    AppUrl = 117,             // "App URL"
    ServiceUrl = 118,         // "Service URL"
    FailedToDecode = 126,     // "Failed to decode the token."
    AppTitle = 128,           // "Vostrel Zentrova": caption of the message boxes
    IncorrectPassword = 129,  // "Incorrect Password."
    EnterCorrectNewPassword = 130,  // "Please enter correct new password"
    SerialNumber = 131,             // "Serial Number"
    Error = 140,                    // "Error"
    FailedToDownload = 141,         // "Failed to download the token."
    RestartToTakeEffect = 143,      // "Please restart Zentrova to take effect."
    Synchronised = 144,             // "Your token has been successfully Synchronised."
    FailedToSynchronise = 145,      // "Failed to synchronise the token."
    LoadLocalizationFailed = 146,   // "Load localiztion file failed." (spelt as the shipped
                                    // language modules' English column has it)
    OcraSuite = 155,                // "OCRA Suite"

    // --- Menu texts (menus 128, 201 and 202) -----------------------------------------------------
    MenuOtp = 1000,              // "OTP"
    MenuMenu = 1001,             // "Menu"
    MenuSign = 1002,             // "Sign"
    MenuChallenge = 1003,        // "Challenge"
    MenuTokenManagement = 1004,  // "Token Management"
    MenuDownload = 1005,         // "Download"
    MenuInstall = 1006,          // "Install"
    MenuDelete = 1007,           // "Delete"
    MenuDeleteToken = 1008,      // "Delete Token" (context menu)
    MenuSynchronise = 1009,      // "Synchronise"
    MenuProperties = 1010,       // "Properties"
    MenuView = 1011,             // "&View"
    MenuIcon = 1012,             // "&Icon"
    MenuSmallIcon = 1013,        // "&Small Icon"
    MenuList = 1014,             // "&List"
    MenuDetail = 1015,           // "&Detail"
    MenuChangePin = 1016,        // "Change PIN"
    MenuLanguage = 1017,         // "&Language"
    MenuEnglish = 1018,          // "&English"
    MenuSpanish = 1019,          // "E&spañol" (each language named in itself)
    MenuChinese = 1020,          // "中文(&C)"
    MenuAbout = 1021,            // "About"
    MenuExit = 1022,             // "Exit"
    MenuBack = 1023,             // "Back"
    MenuOptions = 1024,          // "Options"
    MenuCopy = 1025,             // "Copy"
    MenuLogin = 1026,            // "&Login"

    // --- Dialog titles, labels and buttons -------------------------------------------------------
    ButtonOk = 1100,             // "OK"
    ButtonCancel = 1101,         // "Cancel"
    ButtonYes = 1102,            // "&Yes"
    ButtonNo = 1103,             // "&No"
    AboutTitle = 1110,           // "About"
    AboutVersion = 1111,         // "ZentrovaCE v5.2"
    AboutAlgorithms = 1112,      // "(OATH OCRA v11)"
    AboutDescription = 1113,     // "Software authentication token"
    AboutCopyright = 1114,       // "Copyright (C) Vostrel Security"
    InstallTitle = 1120,         // "Install Token"
    InstallName = 1121,          // "Name:"
    InstallSerial = 1122,        // "Serial:"
    InstallSeed = 1123,          // "Seed:"
    SignTitle = 1130,            // "Sign"
    SignData = 1131,             // "Signing Data:"
    TokenPin = 1132,             // "Token Pin (if any):"
    ChallengeTitle = 1140,       // "Challenge"
    ChallengeCode = 1141,        // "Challenge Code:"
    PinServiceTitle = 1150,      // "PIN service"
    OldPin = 1151,               // "Old PIN:"
    NewPin = 1152,               // "New PIN:"
    ConfirmPin = 1153,           // "Confirm PIN:"
    PropertiesTitle = 1160,      // "Properties"
    PropertiesLabel = 1161,      // "Label" (the edit above the list)
    DownloadTitle = 1170,        // "Download Token"
    DownloadServiceUrl = 1171,   // "Service URL:"
    DownloadUserName = 1172,     // "User Name:"
    DownloadPassword = 1173,     // "Password:"
    LoginTitle = 1180,           // "Login"
    LoginPrompt = 1181,          // "Please enter your PIN code:"
    LoginButton = 1182,          // "Login"
    AuthorizationTitle = 1190,   // "Authorization Code"
    AuthorizationPrompt = 1191,  // "Please enter your authorization code:"
    AuthorizationOk = 1192,      // "&OK"

    // --- Messages of our own ---------------------------------------------------------------------
    UnexpectedError = 1200,  // "Unexpected error: %s"
    // "The token file %s could not be read correctly: %s ..." (path, reason); the second also
    // names where the file is kept aside (path, reason, aside path).
    StoreDamaged = 1201,
    StoreDamagedKeptAside = 1202,
    DamageTruncatedHeader = 1203,  // reasons for the two messages above
    DamageTruncatedFrame = 1204,
    DamageBadFrameLength = 1205,
    DamageBadFrameContent = 1206,
    DamageForeignDevice = 1207,
    SaveFailed = 1208,       // "The tokens could not be saved to %s. ..." (path)
    UrlNotOpened = 1209,     // "... only http and https addresses are opened." (url)
    PinTooLong = 1210,       // "The new PIN must not be longer than 63 bytes."
    StoreUnreadable = 1211,  // "The token file %s exists but cannot be opened. ..." (path)

    // --- Desktop program -------------------------------------------------------------------------
    BusyWorking = 1300,         // "Please wait..."
    CountdownRemaining = 1301,  // "%d seconds remaining" (accessible name of the countdown)
    ClipboardCopied = 1302,     // "Copied. The clipboard is cleared after %d seconds."
    NoTokens = 1303,            // "No tokens. Choose Menu > Token Management > Install."
    ResultViewName = 1304,      // "Result" (accessible name)
    TokenListName = 1305,       // "Tokens" (accessible name)
    CountdownToList = 1310,
    IncorrectPinAttemptsLeft = 1311,
    AttemptsLeft = 1312,
    DeleteTokenQuestion = 1313,
    FieldLine = 1314,
    TokenNameField = 1315,
    TokenAdded = 1316,
    PinChanged = 1317,
    PinRemoved = 1318,
    PropertyType = 1319,
    PropertyDigits = 1320,
    PropertyPeriod = 1321,
    PropertyCounter = 1322,
    PeriodSeconds = 1323,
    TypeCounter = 1324,
    TypeTime = 1325,
    TypeChallengeResponse = 1326,
    TypeCounterTime = 1327,
    TypeOcraCounter = 1328,
    TypeOcraTime = 1329,
    ShowSeed = 1330,
    OpenImageTitle = 1331,
    ClearSearch = 1332,
    PinsDiffer = 1333,
    LinksAddedAll = 1334,

    // --- zentrova-cli ---------------------------------------------------------------------------
    CliPinPrompt = 1400,            // "PIN: "
    CliAuthorizationPrompt = 1401,  // "Authorization code: "
    CliConfirmPrompt = 1402,        // "%s [y/N] "
    CliNewPinPrompt = 1403,         // "New PIN: "
    CliConfirmPinPrompt = 1404,     // "Confirm PIN: "
    CliOldPinPrompt = 1405,         // "Old PIN: "
    CliNoSuchToken = 1406,          // "There is no token number %s."
    CliNoTokens = 1407,             // "No tokens."
    CliPasswordPrompt = 1408,       // "Password: "
    CliRemaining = 1409,            // "valid for %d s"
    CliCounter = 1410,              // "Counter" (a token's counter in show)
    CliType = 1411,                 // "Type" (a token's type in show)
    // Choosing a token by --serial or --label.
    CliNoTokenWithSerial = 1440,  // "No token has the serial number %s."
    CliNoTokenWithLabel = 1441,   // "No token has the label %s."
    CliSeveralTokens = 1442,      // "%s tokens match; choose one by its INDEX (or --label):"

    // --- One store shared by several programs ---------------------------------------------------
    StoreBusy = 1500,               // "The token store is busy: another Zentrova program ..."
    StoreLockFailed = 1501,         // (data directory, system error)
    StoreReadFailed = 1502,         // (path, system error)
    TokenGone = 1503,               // "This token is no longer in the token store: ..."
    PinChangedElsewhere = 1504,     // "The PIN of the token store was changed by another ..."
    CliPinChangedElsewhere = 1505,  // "The PIN of the token store was changed by another ..."
    DamageTrailingFrames = 1506,    // "it holds more token entries than its header ..."
    SeedWrongLength = 1507,         // "The seed must have exactly 18 digits."
    SeedNotDigits = 1508,           // "The seed may hold only the digits 0 to 9, and ..."
    SeedSerialInvalid = 1509,       // "The serial number must be shorter than 32 bytes."
    SeedSerialMismatch = 1510,      // "The seed does not belong to this serial number: ..."
    SeedCheckDigit = 1511,          // "The seed's check digit does not match: check the ..."
    TokenAlreadyInstalled = 1512,   // (serial number)
    // The desktop program for keyboard, screen-reader and any-scale use.
    ValueHoldsFor = 1550,      // "This value holds for %d s"
    TimePartExpiresIn = 1551,  // "Its time part expires in %d s"
    TimePartExpired = 1552,    // "Its time part has expired. Choose OTP for a new value."
    CopiedClearedIn = 1553,    // "Copied; cleared in %d s"
    Copied = 1554,             // "Copied"
    NoAppUrl = 1555,           // "This token has no App URL, so there is no page to log in to."
    NoBrowser = 1556,          // "No web browser could be started to open %s."
    TooManyWrongPins = 1557,   // "The PIN was wrong four times. The program closes now."
    BlobFieldTooLong = 1558,   // "The token was refused: its %s is longer than the %d bytes the
                               // token file keeps, and a shortened one would be wrong."
    FieldAppId = 1559,         // "App Id"
    FieldOcraSuite = 1560,     // "OCRA suite"
    SoftKeysName = 1561,       // "Commands"
    // --- otpauth:// links and QR codes ---------------------------------------------------------
    LinkNotOtpauth = 1700,
    LinkUnknownType = 1701,
    LinkMissingAccount = 1702,
    LinkBadPercentEncoding = 1703,
    LinkNotUtf8 = 1704,
    LinkControlCharacter = 1705,
    LinkDuplicateParameter = 1706,
    LinkMissingSecret = 1707,
    LinkBadSecretCharacter = 1708,
    LinkBadSecretLength = 1709,
    LinkKeyTooLong = 1710,
    LinkUnsupportedAlgorithm = 1711,
    LinkUnknownAlgorithm = 1712,
    LinkBadDigits = 1713,
    LinkBadPeriod = 1714,
    LinkMissingCounter = 1715,
    LinkBadCounter = 1716,
    LinkDuplicate = 1717,
    LinkLineRefused = 1718,
    LinksAdded = 1719,
    ExportUnsupportedType = 1720,
    ExportCheckDigit = 1721,
    ExportHostKey = 1722,
    ExportLockedToDevice = 1723,
    ExportNoKey = 1724,
    ExportBadDigits = 1725,
    ExportBadTimer = 1726,
    QrUnreadable = 1727,
    QrUnknownImage = 1728,
    QrBadImage = 1729,
    QrTooLarge = 1730,
    QrNoCode = 1731,
    QrUnwritable = 1732,
    QrTooLong = 1733,
    QrCode = 1734,
    QrModuleMissing = 1735,
    MenuAddFromLink = 1740,
    MenuExport = 1741,
    AddLinkTitle = 1742,
    AddLinkPrompt = 1743,
    AddLinkOpenImage = 1744,
    AddLinkClipboardImage = 1745,
    AddLinkNoClipboardImage = 1746,
    AddLinkImageFilter = 1747,
    AddLinkAdd = 1748,
    AddLinkNothing = 1749,
    ExportTitle = 1750,
    ExportWarning = 1751,
    ExportCopyLink = 1752,
    ExportSaveQr = 1753,
    ExportPinPrompt = 1754,
    ExportPngFilter = 1755,
    ExportLinkName = 1756,
    SearchPlaceholder = 1757,
    SearchName = 1758,
    SearchNoMatch = 1759,
    ExportQrName = 1760,
    CliLinkPrompt = 1770,
    CliQrWritten = 1771,
    // --- The window's lock, scanning the screen ------------------------------------------------
    LockedText = 1790,             // "Locked — press Enter to unlock."
    UnlockButton = 1791,           // "&Unlock"
    LockedName = 1792,             // "Locked"
    ScanScreen = 1793,             // "Scan &Screen"
    ScanScreenNoCode = 1794,       // "No QR code was found on the screen."
    ScanScreenUnavailable = 1795,  // "The screen cannot be read: %s"
    ScanScreenRefused = 1796,      // "The desktop did not hand over a picture of the screen ..."
    // --- Importing other authenticators' files ------------------------------------------------
    ImportAdded = 1800,
    ImportWouldAdd = 1801,
    ImportRefused = 1802,
    ImportSkipped = 1803,
    ImportDuplicate = 1804,
    ImportPreviewSummary = 1805,
    ImportPasswordPrompt = 1806,
    ImportWrongPassword = 1807,
    ImportUnrecognised = 1808,
    ImportMalformed = 1809,
    ImportUnsupported = 1810,
    ImportCancelled = 1811,
    ImportIncompleteBatch = 1812,
    ImportRefuseAlgorithm = 1813,
    ImportRefuseSteam = 1814,
    ImportRefuseType = 1815,
    ImportRefuseName = 1816,
    ImportRefuseSecret = 1817,
    ImportRefuseNotDecimal = 1818,
    ImportRefuseMalformed = 1819,
    ImportEntryNumber = 1820,
    MenuImport = 1821,
    ImportTitle = 1822,
    ImportFileFilter = 1823,
    ImportPreviewIntro = 1824,
    ImportButton = 1825,
    ImportPasswordLabel = 1826,
    ImportColumnToken = 1827,
    ImportColumnResult = 1828,
    ImportWillAdd = 1829,
    ImportNothingToAdd = 1830,
    // --- Backups and exports to other apps ----------------------------------------------------
    BackupPasswordPrompt = 1950,
    BackupPasswordAgain = 1951,
    BackupPasswordMismatch = 1952,
    BackupPasswordTooShort = 1953,
    BackupWritten = 1954,
    TokenLeftOut = 1955,
    BackupNotBackup = 1960,
    BackupNewerVersion = 1961,
    BackupCostRefused = 1962,
    BackupCut = 1963,
    BackupExtraBytes = 1964,
    BackupWrongPassword = 1965,
    BackupDamaged = 1966,
    BackupBadContent = 1967,
    BackupNoMemory = 1968,
    RestoreDone = 1969,
    BackupNothing = 1970,
    MenuBackup = 1971,
    BackupTitle = 1972,
    BackupFilter = 1973,
    BackupPasswordExplained = 1974,
    MigrationDigits = 1975,
    MigrationStep = 1976,
    MigrationWritten = 1977,
    VaultWritten = 1978,
    NothingToExport = 1979,
    VaultPasswordPrompt = 1980,
    RestoreWouldDo = 1981,
    // --- What a window command did ---------------------------------------------------------------
    LabelChanged = 2300,  // "Label changed: %s"
    TokenDeleted = 2301,  // "Token deleted: %s"
    // --- Why a network call failed, what is wrong with a file -----------------------------------
    ReasonInvalidUrl = 1600,            // "The address is not an http or https URL ..."
    ReasonLibraryMissing = 1601,        // "The network library could not be loaded: %s"
    ReasonHostNotFound = 1602,          // "The server's host name was not found."
    ReasonConnectionRefused = 1603,     // "The server refused the connection ..."
    ReasonConnectTimedOut = 1604,       // "The connection to the server timed out."
    ReasonCertificateUntrusted = 1605,  // "... not issued by a trusted authority. ... CaFile ..."
    ReasonCertificateWrongHost = 1606,  // "... certificate was issued for another host name."
    ReasonCertificateExpired = 1607,    // "... certificate has expired or is not yet valid."
    ReasonCaFileUnusable = 1608,        // "The certificate file named by the CaFile setting ..."
    ReasonSecureChannel = 1609,         // "No secure connection could be made ...: %s"
    ReasonHttpClientError = 1610,       // "The server refused the request (HTTP status %s)."
    ReasonHttpServerError = 1611,       // "The server reported an error ... (HTTP status %s)."
    ReasonLoginRequired = 1612,         // "The server asks for a log-on, ..."
    ReasonConnectionLost = 1613,        // "The connection to the server broke before ..."
    ReasonTooSlow = 1614,               // "The server answered too slowly; ..."
    ReasonTooLarge = 1615,              // "The server's answer is larger than any real answer; ..."
    ReasonCancelled = 1616,             // "The call was cancelled."
    ReasonNotXmlRpc = 1617,             // "The server's answer is not an XML-RPC answer."
    ReasonRedirected = 1618,        // "The server sent the request on ... (HTTP status %s); ..."
    ReasonOutOfMemory = 1619,       // "There was not enough memory for the server's answer."
    ReasonOther = 1620,             // "The network call failed: %s" (libcurl's text)
    WrongAuthorizationCode = 1621,  // "The authorisation code does not fit this token."
    FileIsDirectory = 1622,         // "%s is a directory, not a file."
    FileNotRegular = 1623,          // "%s is not a regular file (...)."
    FileTooLarge = 1624,            // "%s is larger than %s bytes, ..."
    FileUnreadable = 1625,          // "%s cannot be read: %s"
    FileMissing = 1626,             // "%s does not exist."
    SettingsUnreadable = 1627,      // "The settings file cannot be used, ...: %s"
    InputLineTooLong = 1628,        // "An input line is longer than %s bytes; ..."
    ReasonServerFault = 1629,       // "The server answered with a fault: %s"
    LibraryMissing = 1630,          // "A library Zentrova needs for this could not be loaded: %s"
    // --- Secrets kept off the command line and out of shared files; values that would be wrong --
    TokenUsedUp = 1900,
    LinkUnsupportedEncoder = 1901,
    LinkCounterUsedUp = 1902,
    LinkAccountShortened = 1903,
    LinkIssuerShortened = 1904,
    CliStoreStayedLocked = 1905,
    CliSecretInputEnded = 1906,
    CliSecretsFileEnded = 1907,
    CliSecretNoTerminal = 1908,
    CliSecretsFileOtherOwner = 1909,
    CliSecretsFileOpen = 1910,
    SecretFileExists = 1911,
    SecretFileSymlink = 1912,
    SecretFileNotRegular = 1913,
    SecretFileFailed = 1914,
    // --- Store damage, store doors, recovery -------------------------------------------------
    DamageTagMismatch = 1850,
    UnreadTokens = 1851,
    UnreadTokenSerial = 1852,
    MissingTokens = 1853,
    ReasonNotRegularFile = 1854,
    StoreNewerFormat = 1855,
    WaitingForOtherProgram = 1856,
    CliDamagedIndexRefused = 1857,
    CliNoPinGiven = 1858,
    RecoverDone = 1859,
    RecoverWrongPin = 1860,
    RecoverNotAStore = 1861,
    // --- The window's import and restore previews -------------------------------------------
    MenuRestore = 2100,
    RestoreTitle = 2101,
    RestorePreviewIntro = 2102,
    RestoreButton = 2103,
    RestoreWillRaise = 2104,
    RestoreUnchanged = 2105,
    RestoreLeftOnDevice = 2106,
    RestoreNothingToDo = 2107,
    BackupPasswordLabel = 2108,
    RestoreFileFilter = 2109,
    ImportDescriptorInWindow = 2110,
    // --- Trust: saves the disk did not confirm, refusals that say why ------------------------
    SaveUnconfirmed = 3000,
    ValueUnconfirmed = 3001,
    MigrationPartsRemoved = 3002,
    RecoverTooLarge = 3003,
    // --- Protected store form ---------------------------------------------------
    DamageBadKeyBlock = 3100,
    ProtectNeedsPin = 3101,
    ProtectBackupFirst = 3102,
    ProtectDone = 3103,
    UnprotectDone = 3104,
    ProtectAlready = 3105,
    UnprotectNotProtected = 3106,
    DeviceKeyMissing = 3107,
    DeviceKeyForeign = 3108,
    DeviceKeyUnreadable = 3109,
    DeviceKeyWriteFailed = 3110,
    ChipUnavailable = 3111,
    ProtectPinPrompt = 3112,
    ProtectPinAgainPrompt = 3113,
    ProtectPinMismatch = 3114,
    ProtectSaveFailed = 3115,
    ChipLockedOut = 3116,
    ChipForeign = 3117,
    ChipUnreachable = 3118,
    ProtectDoneChip = 3119,
    ProtectBackupFirstChip = 3120,
    ChipFailed = 3121,
    PinTooShort = 3122,
    PinShortWarning = 3123,
    // --- Formats of other apps: readers, exports, SHA-2 and Steam tokens ---------
    ImportNoKnownFormat = 3300,  // "%s is in no format Zentrova reads. It reads: %s."
    ImportNameTheFormat = 3301,  // the CLI's hint: --format
    ImportRefuseTimeOrigin = 3302,
    LinksFileWritten = 3303,
    PlainVaultWritten = 3304,
    // --- SHA-256/512 and Steam tokens in the store's newer form ---------------------------------
    NewerFormatQuestion = 3305,
    NeedsNewerFormat = 3306,
    NeedsNewerFormatFlag = 3307,
    UnprotectRefusedNewerTokens = 3308,
    UnprotectKeptNewerForm = 3309,
    PropertyAlgorithm = 3310,
    TypeSteam = 3311,
    NewerFormatQuestionTitle = 3312,
    SteamNeedsSha1 = 3313,
    AlgorithmUnknownNow = 3314,
    KeyringOn = 3124,
    KeyringOff = 3125,
    KeyringFailed = 3126,
    KeyringNeedsPin = 3127,
    // --- The window's protection offer, tries left, the short-PIN warning ---------
    ProtectOfferChip = 3128,
    ProtectOfferKeyFile = 3129,
    ProtectNoteChip = 3130,
    ProtectNoteKeyFile = 3131,
    ProtectNoteIsOn = 3132,
    ProtectNoteNoPin = 3133,
    ProtectNoteOnlyProtection = 3134,
    ProtectChipModuleMissing = 3135,
    ProtectChipModuleMissingCli = 3136,
    ProtectBackupQuestionChip = 3137,
    ProtectBackupQuestionKeyFile = 3138,
    ProtectNeedsPinWindow = 3139,
    ProtectOnceQuestionChip = 3140,
    ProtectOnceQuestionKeyFile = 3141,
    PinShortWarningWindow = 3142,
    // --- The desktop program: codes at a glance, drop, readable dialogs
    // ---------------------------
    ChangePinTitle = 3500,     // "Change PIN"
    QrCodesFound = 3501,       // "QR codes found: %d. Their links are in the box; Add adds them."
    ExportTitleFor = 3502,     // "Export %s"
    MenuRename = 3503,         // "Re&name..."
    MenuCodesAtGlance = 3510,  // "Codes at a &glance"
    GlanceColumn = 3511,       // "Code"
    GlanceItemName = 3512,     // "%s: %s, %d s left"
    GlanceCodeName = 3513,     // "Code %s, %d s left"
    DropNothing = 3530,  // "Nothing to add: drop a QR code image or text with otpauth:// links."
    // --- The desktop program: the tray (close to and start in it, quick copy) ------------------
    MenuCloseToTray = 3531,  // "&Close to tray"
    MenuStartInTray = 3532,  // "Start in &tray"
    TrayToolTip = 3533,      // "Zentrova: copy a code"
    TrayShowWindow = 3534,   // "&Show window"
    TrayUnlock = 3535,       // "&Unlock..."
    TrayQuit = 3536,         // "&Quit"
    TrayNoTokens = 3537,     // "No token has a value to copy"
    TrayCopyCounterQuestion =
        3538,                    // "Copying a value of %s moves its counter one step on. Copy it?"
    TrayCopiedFrom = 3539,       // "%s: copied; cleared in %d s"
    TrayCopyCounterItem = 3540,  // "%s (moves the counter)"
    TrayCopiedKept = 3541,       // "%s: copied"
    // --- The desktop program: Export named, the import preview, the views ----------------------
    ExportTokenNamed = 3542,  // "Token: %s"
};

// Every identifier above, in ascending order.
std::span<const StringId> AllStringIds();

// Replaces "%s" and "%d" in pattern by the arguments in order and "%%" by '%'. A placeholder
// without an argument is left as it stands; extra arguments are ignored. Never interprets the
// arguments themselves, so any text may be passed.
std::string FormatText(std::string_view pattern, std::initializer_list<std::string_view> args);

// One language's texts.
class StringTable {
public:
    // The built-in English table.
    static const StringTable& English();

    // A module's text; nothing (and a line-numbered reason in *error) when a line is malformed.
    static std::optional<StringTable> Parse(std::string_view moduleText,
                                            std::string* error = nullptr);
    // A module file; nothing when it cannot be read or parsed.
    static std::optional<StringTable> LoadFile(const std::filesystem::path& file,
                                               std::string* error = nullptr);

    // The text of id in this language, the English text when this table has none.
    const std::string& Text(StringId id) const;
    // Text(id) with its placeholders filled (see FormatText).
    std::string Format(StringId id, std::initializer_list<std::string_view> args) const;
    // Whether this table itself holds a text for id.
    bool Contains(StringId id) const;

private:
    std::map<uint32_t, std::string> texts_;
    bool english_ = false;  // the built-in table: every English text, made when asked for
};

// What is wrong with a file ReadRegularFile refused, in the table's language: "<file> is a
// directory, not a file." and the like; empty for FileProblem::None.
std::string FileProblemMessage(const StringTable& strings, const std::filesystem::path& file,
                               const FileContents& contents);

// The placeholders ("%s", "%d") of a text in order, e.g. "sss" for three "%s"; tests and the
// module loader compare them between a translation and the English text.
std::string PlaceholdersOf(std::string_view text);

// --- Languages --------------------------------------------------------------------------------

inline constexpr uint32_t kLanguageEnglish = 9;
inline constexpr uint32_t kLanguageSpanish = 10;
inline constexpr uint32_t kLanguageChinese = 2052;

// "ZentrovaSpanish" for 10, "ZentrovaChinese" for 2052, empty for any other code (English).
std::string_view LanguageModuleBaseName(uint32_t code);
// resourceDirectory/strings/<base name>.lang; empty for a code without a module.
std::filesystem::path LanguageModuleFile(const std::filesystem::path& resourceDirectory,
                                         uint32_t code);

// The language of the user's locale (LC_ALL, LC_MESSAGES, then LANG, as the C library reads
// them): "es..." Spanish, "zh..." Chinese, anything else English.
uint32_t SystemLanguage();
// The "Language" setting; missing, the system's language (SystemLanguage).
uint32_t ReadLanguage(const Settings& settings);
void WriteLanguage(Settings& settings, uint32_t code);

// The language in force for this run. Created with English; the start-up calls ApplyChosenLanguage
// before any text is shown.
class Localization {
public:
    Localization(Settings& settings, std::filesystem::path resourceDirectory);

    // Reads "Language" and makes its module the table in force. True when the module loaded or
    // none is needed (English is built in); false when it is missing or unreadable, and the table
    // in force does not change.
    bool ApplyChosenLanguage();
    // Whether the module of the chosen language would load, without changing the table in force:
    // the language commands check a new choice, which takes effect at the next start.
    bool ChosenLanguageLoads() const;

    uint32_t ReadLanguage() const { return zentrova::ReadLanguage(settings_); }
    void WriteLanguage(uint32_t code) { zentrova::WriteLanguage(settings_, code); }

    const StringTable& Strings() const { return table_; }
    Settings& GetSettings() { return settings_; }
    const std::filesystem::path& ResourceDirectory() const { return resourceDirectory_; }

private:
    // The chosen language's table; English (built in) gives nothing and sets builtIn.
    std::optional<StringTable> ChosenLanguageTable(bool& builtIn) const;

    Settings& settings_;
    std::filesystem::path resourceDirectory_;
    StringTable table_;
};

}  // namespace zentrova
