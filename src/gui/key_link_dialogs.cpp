/*
 * Moves otpauth links between text, QR images and the store. AddLinkDialog gathers links from
 * typing, image files, the clipboard, a screen scan or a drop. Its accept check hands every
 * non-blank line to AddKeyLinks and keeps the refused lines for mending. ExportDialog shows one
 * token's link as text and as a QrCodeView, copies the link, and saves the code as a PNG secret
 * file. RunExportLink puts PinCheckDialog before the export when the store has a PIN. Decoded
 * codes, link strings and image buffers are wiped once used.
 */
#include "gui/key_link_dialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "app/key_links.h"
#include "app/main_controller.h"
#include "gui/accessible_roles.h"
#include "gui/gui_text.h"
#include "otp/secure_memory.h"
#include "qr/qr_code.h"
#include "store/secret_file.h"

namespace zentrova {

// Flattens the image onto white, converts it to 8-bit grey and passes the rows with their stride
// to the byte decoder. A null image gives no codes.
std::vector<std::string> ReadQrCodes(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    // Transparent parts are read as white, as a viewer shows them.
    QImage opaque(image.size(), QImage::Format_RGB32);
    opaque.fill(Qt::white);
    {
        // The painter is scoped so it finishes before the image is converted.
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    const QImage grey = opaque.convertToFormat(QImage::Format_Grayscale8);
    // bytesPerLine is passed rather than the width because QImage pads each row to a 4-byte
    // boundary.
    return ReadQrCodes(grey.constBits(), grey.width(), grey.height(),
                       static_cast<int>(grey.bytesPerLine()));
}

// Draws each module as a pixelsPerModule square, black or white, with no margin. When EncodeQrCode
// gives nothing, the result is a null image, and ExportDialog then offers no code. For example, 25
// modules at 4 pixels make a 100-pixel square.
QImage QrCodeImage(const std::string& text, int pixelsPerModule) {
    const std::optional<QrModules> modules = EncodeQrCode(text);
    if (!modules) {
        return {};
    }
    const int side = modules->size * pixelsPerModule;
    QImage image(side, side, QImage::Format_Grayscale8);
    for (int y = 0; y < side; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < side; ++x) {
            // Integer division maps each pixel to the module it lies in.
            row[x] = modules->Dark(x / pixelsPerModule, y / pixelsPerModule) ? 0 : 255;
        }
    }
    return image;
}

QrCodeView::QrCodeView(const std::string& text, QWidget* parent) : QWidget(parent) {
    // Copies the modules into a row-major flag vector, with the flag for (x, y) at y * modules_ +
    // x. When encoding gives nothing, nothing is stored.
    if (const std::optional<QrModules> modules = EncodeQrCode(text)) {
        modules_ = modules->size;
        dark_.resize(static_cast<std::size_t>(modules_ * modules_));
        for (int y = 0; y < modules_; ++y) {
            for (int x = 0; x < modules_; ++x) {
                dark_[static_cast<std::size_t>(y * modules_ + x)] = modules->Dark(x, y);
            }
        }
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

namespace {
// The width, in modules, of the white margin drawn on each side of the code.
constexpr int kQuietModules = 4;
}

QSize QrCodeView::sizeHint() const {
    // Five pixels per module, margins included; for example, 25 modules give (25 + 8) * 5 = 165
    // pixels.
    const int side = (modules_ + 2 * kQuietModules) * 5;
    return {side, side};
}

QSize QrCodeView::minimumSizeHint() const {
    // Two pixels per module, the same floor that ModulePixels keeps.
    const int side = (modules_ + 2 * kQuietModules) * 2;
    return {side, side};
}

int QrCodeView::ModulePixels() const {
    const int span = modules_ + 2 * kQuietModules;
    // Whole pixels per module that fit the shorter side, never below 2; qMax(span, 1) keeps the
    // divisor above zero. For example, 200 by 300 pixels with a span of 33 gives 6.
    return qMax(2, qMin(width(), height()) / qMax(span, 1));
}

QRect QrCodeView::CodeRect() const {
    // Centred horizontally and aligned to the top. At the 2-pixel floor the square can be larger
    // than a small widget.
    const int side = (modules_ + 2 * kQuietModules) * ModulePixels();
    // At the top: the room a taller dialog leaves goes below the code, not into a gap above it.
    return {(width() - side) / 2, 0, side, side};
}

void QrCodeView::paintEvent(QPaintEvent* /*event*/) {
    if (modules_ == 0) {
        return;
    }
    QPainter painter(this);
    const int unit = ModulePixels();
    const QRect code = CodeRect();
    const QPoint origin = code.topLeft();
    // The white square includes the margin, and only dark modules are drawn over it, offset by the
    // margin.
    painter.fillRect(code, Qt::white);
    const QPoint first = origin + QPoint(kQuietModules * unit, kQuietModules * unit);
    for (int y = 0; y < modules_; ++y) {
        for (int x = 0; x < modules_; ++x) {
            if (dark_[static_cast<std::size_t>(y * modules_ + x)]) {
                painter.fillRect(first.x() + x * unit, first.y() + y * unit, unit, unit, Qt::black);
            }
        }
    }
}

// --- Add -----------------------------------------------------------------------------------------

AddLinkDialog::AddLinkDialog(MainController& controller, QWidget* parent)
    : FormDialog(controller.Strings(), StringId::AddLinkTitle, parent),
      controller_(controller),
      links_(new QPlainTextEdit(this)),
      report_(new QLabel(this)) {
    setObjectName("addLinkDialog");
    auto* caption = new QLabel(Text(strings_, StringId::AddLinkPrompt), this);
    caption->setBuddy(links_);
    links_->setObjectName("links");
    links_->setAccessibleName(WithoutMnemonic(caption->text()));
    links_->setTabChangesFocus(true);
    links_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Asks input methods not to learn, predict or capitalise the text, since it holds secrets.
    links_->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText |
                                Qt::ImhNoAutoUppercase);
    Body()->addWidget(caption);
    Body()->addWidget(links_, 1);

    auto* images = new QHBoxLayout;
    auto* open = new QPushButton(Text(strings_, StringId::AddLinkOpenImage), this);
    open->setObjectName("openImage");
    auto* clipboard = new QPushButton(Text(strings_, StringId::AddLinkClipboardImage), this);
    clipboard->setObjectName("clipboardImage");
    auto* scan = new QPushButton(Text(strings_, StringId::ScanScreen), this);
    scan->setObjectName("scanScreen");
    open->setAccessibleName(WithoutMnemonic(open->text()));
    clipboard->setAccessibleName(WithoutMnemonic(clipboard->text()));
    scan->setAccessibleName(WithoutMnemonic(scan->text()));
    images->addWidget(open);
    images->addWidget(clipboard);
    images->addWidget(scan);
    images->addStretch(1);
    Body()->addLayout(images);
    connect(open, &QPushButton::clicked, this, &AddLinkDialog::OpenImage);
    connect(clipboard, &QPushButton::clicked, this, &AddLinkDialog::TakeClipboardImage);
    connect(scan, &QPushButton::clicked, this, [this] { ScanScreen(); });

    report_->setObjectName("report");
    MakeAnnouncer(report_);
    // Selectable so a refusal reason can be copied.
    report_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Below the scrolling body: always in view, however long the links are.
    AddBelowBody(report_, 0);

    AddButtons(StringId::AddLinkAdd, true, false);
    // AddLinks answers the accept check: true only when no line was refused.
    SetAcceptCheck([this] { return AddLinks(); });
    // At least 70 average characters wide, at its hinted height.
    resize(qMax(width(), fontMetrics().averageCharWidth() * 70), sizeHint().height());
    links_->setFocus();
}

AddLinkDialog::~AddLinkDialog() {
    links_->clear();  // the links hold secrets
}

// Announces the text in the report label and grows the dialog to show it.
void AddLinkDialog::Say(const QString& text) {
    Announce(report_, text);
    GrowToFit();
}

bool AddLinkDialog::AddImage(const QImage& image) {
    return AddCodes(ReadQrCodes(image), StringId::QrNoCode);
}

// Appends each code as its own line, first starting a new line if the text does not end in one.
// With no codes it says noCode, leaves the text as it was and returns false.
bool AddLinkDialog::AddCodes(const std::vector<std::string>& codes, StringId noCode) {
    if (codes.empty()) {
        Say(Text(strings_, noCode));
        return false;
    }
    QString text = links_->toPlainText();
    if (!text.isEmpty() && !text.endsWith('\n')) {
        text += '\n';
    }
    for (const std::string& code : codes) {
        // A code's text is one link; line breaks in it would split it into refused halves.
        text += ToQString(code).simplified() + '\n';
    }
    links_->setPlainText(text);
    // How many codes were read: their links now sit in the box, waiting for Add.
    Say(ToQString(strings_.Format(StringId::QrCodesFound, {std::to_string(codes.size())})));
    return true;
}

// Image files are read first, and if any fails to load the whole drop is refused. Text contributes
// only whitespace-separated words that begin with either link scheme, in any letter case.
bool AddLinkDialog::AddDropped(const QStringList& imageFiles, const QStringList& texts) {
    std::vector<std::string> codes;
    if (!ReadImageFiles(imageFiles, codes)) {
        // Codes from the images read before the failure are wiped.
        Wipe(codes);
        return false;
    }
    for (const QString& text : texts) {
        // Every otpauth:// link of the text, up to the blank that ends it.
        for (const QString& word : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts)) {
            if (word.startsWith("otpauth://", Qt::CaseInsensitive) ||
                word.startsWith("otpauth-migration://", Qt::CaseInsensitive)) {
                codes.push_back(ToUtf8(word));
            }
        }
    }
    const bool added = AddCodes(codes, StringId::DropNothing);
    // The copies in codes are wiped; the links now live only in the edit.
    for (std::string& code : codes) {
        Wipe(code);
    }
    return added;
}

void AddLinkDialog::OpenImage() {
    // Several images may be chosen at once: a migration batch photographed code by code is then
    // read whole, and its parts are joined when the links are added.
    const QStringList files =
        QFileDialog::getOpenFileNames(this, Text(strings_, StringId::OpenImageTitle), QString(),
                                      Text(strings_, StringId::AddLinkImageFilter));
    if (files.isEmpty()) {
        return;
    }
    std::vector<std::string> codes;
    // A failed load has already named its file, and the codes read before it are still wiped
    // below.
    if (ReadImageFiles(files, codes)) {
        AddCodes(codes, StringId::QrNoCode);
    }
    Wipe(codes);
}

// Stops at the first file that fails to load, names it and returns false, with codes holding what
// earlier files gave. An image with no code adds nothing and is not a failure.
bool AddLinkDialog::ReadImageFiles(const QStringList& files, std::vector<std::string>& codes) {
    for (const QString& file : files) {
        QImage image;
        if (!image.load(file)) {
            Say(ToQString(strings_.Format(StringId::QrUnreadable, {ToUtf8(file)})));
            return false;
        }
        for (std::string& code : ReadQrCodes(image)) {
            codes.push_back(std::move(code));
        }
        image.fill(0);  // it shows the codes' secrets
    }
    return true;
}

void AddLinkDialog::TakeClipboardImage() {
    // Only image data on the clipboard counts; text there is not read.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    const QImage image =
        data != nullptr && data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage();
    if (image.isNull()) {
        Say(Text(strings_, StringId::AddLinkNoClipboardImage));
        return;
    }
    AddImage(image);
}

// Sends every non-blank line, untrimmed, to AddKeyLinks. Results are matched to lines by index.
bool AddLinkDialog::AddLinks() {
    std::vector<std::string> links;
    const QStringList lines = links_->toPlainText().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].trimmed().isEmpty()) {
            links.push_back(ToUtf8(lines[i]));
        }
    }
    if (links.empty()) {
        Say(Text(strings_, StringId::AddLinkNothing));
        return false;
    }
    const std::vector<LinkAddResult> results = AddKeyLinks(controller_.Store(), strings_, links);
    QStringList refusedLines;
    QStringList reasons;
    QStringList shortened;  // names cut to fit the token, said so rather than cut silently
    int added = 0;
    // The first added token's address, selected in the list afterwards; firstLabel names it when
    // only one was added.
    std::optional<TokenAddress> firstAdded;
    std::string firstLabel;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].Done()) {
            if (!firstAdded) {
                firstAdded = controller_.Store().AddressOf(results[i].index);
                firstLabel = results[i].label;
            }
            ++added;
            if (!results[i].shortened.empty()) {
                shortened << ToQString(results[i].label + ": " + results[i].shortened);
            }
            continue;
        }
        // The refused lines stay in the edit, numbered from 1 there, to be mended or removed.
        refusedLines << ToQString(links[i]);
        // Numbers come from the refused count so far, matching each line's new place in the edit.
        // For example, results added, refused, refused give numbers 1 and 2.
        reasons << ToQString(strings_.Format(
            StringId::LinkLineRefused, {std::to_string(refusedLines.size()), results[i].reason}));
    }
    for (std::string& link : links) {
        Wipe(link);
    }
    // added_ adds up over repeated presses of Add in one dialog.
    added_ += added;
    if (added > 0) {
        // The new token selected and in view, and what happened said in the main window.
        if (firstAdded) {
            controller_.FillListShowing(*firstAdded);
        } else {
            controller_.FillList();
        }
        controller_.Context().screen.ShowNote(
            added == 1 ? strings_.Format(StringId::TokenAdded, {firstLabel})
                       : strings_.Format(StringId::LinksAddedAll, {std::to_string(added)}));
    }
    if (refusedLines.isEmpty()) {
        // With every line added, shortened names are reported as an information message, and true
        // lets the accept go through.
        if (!shortened.isEmpty()) {
            controller_.Context().MessageText(ToUtf8(shortened.join('\n')),
                                              MessageIcon::Information);
        }
        return true;
    }
    // Only the refused lines stay in the edit. The report gives added out of total, then each
    // reason, then the shortened names.
    links_->setPlainText(refusedLines.join('\n'));
    reasons << shortened;
    Say(ToQString(strings_.Format(StringId::LinksAdded,
                                  {std::to_string(added), std::to_string(results.size())})) +
        '\n' + reasons.join('\n'));
    return false;
}

// --- Export --------------------------------------------------------------------------------------

PinCheckDialog::PinCheckDialog(MainController& controller, QWidget* parent)
    : FormDialog(controller.Strings(), StringId::ExportTitle, parent),
      pin_(AddField(StringId::ExportPinPrompt, {}, true, "pin", kMaxPinBytes)) {
    setObjectName("pinCheckDialog");
    auto* wrong = new QLabel(this);
    wrong->setObjectName("wrongPin");
    MakeAnnouncer(wrong);
    Body()->addWidget(wrong);
    AddButtons();
    // No verdict means the PIN was right. A wrong PIN clears the field, and when no try is left
    // the dialog is rejected.
    SetAcceptCheck([this, &controller, wrong] {
        std::string pin = FieldText(pin_);
        const std::optional<WrongPinVerdict> verdict = controller.CheckTypedPin(pin);
        // The PIN copy is wiped before the verdict is acted on.
        Wipe(pin);
        if (!verdict) {
            return true;
        }
        pin_->clear();
        if (!verdict->anotherTry) {
            reject();  // the controller said the last word and closes the program
            return false;
        }
        // The tries left, as wherever a PIN is asked.
        Announce(wrong, ToQString(verdict->message));
        return false;
    });
}

// The QR image is made once from the link. A null image replaces the view with a text and disables
// saving.
ExportDialog::ExportDialog(MainController& controller, const std::string& label,
                           const std::string& link, QWidget* parent)
    : FormDialog(controller.Strings(), StringId::ExportTitle, parent),
      controller_(controller),
      link_(new QLineEdit(ToQString(link), this)),
      qr_(QrCodeImage(link)) {
    setObjectName("exportDialog");
    setWindowTitle(ToQString(strings_.Format(StringId::ExportTitleFor, {label})));
    QLabel* named = AddText(ToQString(strings_.Format(StringId::ExportTokenNamed, {label})));
    named->setObjectName("tokenName");
    // Plain text, so a label containing markup characters is shown as typed.
    named->setTextFormat(Qt::PlainText);
    QLabel* warning = AddText(Text(strings_, StringId::ExportWarning));
    warning->setObjectName("warning");
    QFont bold = warning->font();
    bold.setBold(true);
    warning->setFont(bold);

    QrCodeView* code = nullptr;
    if (qr_.isNull()) {
        QLabel* tooLong = AddText(Text(strings_, StringId::QrTooLong));
        tooLong->setObjectName("qrCode");
    } else {
        code = new QrCodeView(link, this);
        code->setObjectName("qrCode");
        code->setAccessibleName(Text(strings_, StringId::ExportQrName));
    }

    auto* caption = new QLabel(Text(strings_, StringId::ExportLinkName), this);
    caption->setBuddy(link_);
    caption->setObjectName("linkCaption");
    link_->setObjectName("link");
    link_->setReadOnly(true);
    link_->setAccessibleName(WithoutMnemonic(caption->text()));
    // Scrolls the read-only field back to the start of the link.
    link_->setCursorPosition(0);
    Body()->addWidget(caption);
    Body()->addWidget(link_);

    auto* actions = new QHBoxLayout;
    auto* copy = new QPushButton(Text(strings_, StringId::ExportCopyLink), this);
    copy->setObjectName("copyLink");
    auto* save = new QPushButton(Text(strings_, StringId::ExportSaveQr), this);
    save->setObjectName("saveQrCode");
    save->setEnabled(!qr_.isNull());
    copy->setAccessibleName(WithoutMnemonic(copy->text()));
    save->setAccessibleName(WithoutMnemonic(save->text()));
    actions->addWidget(copy);
    actions->addWidget(save);
    actions->addStretch(1);
    Body()->addLayout(actions);
    connect(copy, &QPushButton::clicked, this,
            [this] { controller_.Context().screen.CopyToClipboard(ToUtf8(link_->text())); });
    connect(save, &QPushButton::clicked, this, &ExportDialog::SaveQrCode);

    // The code below the scrolling texts: always whole, as large as the room left allows.
    if (code != nullptr) {
        AddBelowBody(code, 1);
    }
    AddButtons(StringId::ButtonOk, false, false);
    copy->setFocus();
}

ExportDialog::~ExportDialog() {
    // Clears the link, which holds the secret, from the field before it is destroyed.
    link_->clear();
}

void ExportDialog::SaveQrCode() {
    QString file =
        QFileDialog::getSaveFileName(this, Text(strings_, StringId::ExportSaveQr), QString(),
                                     Text(strings_, StringId::ExportPngFilter));
    if (file.isEmpty()) {
        return;
    }
    // The file dialog asked before replacing the name it returned, not one with a suffix added.
    bool replace = true;
    // For example, code becomes code.png and is written with replace false, so an existing
    // code.png is not overwritten unasked.
    if (!file.endsWith(".png", Qt::CaseInsensitive)) {
        file += ".png";
        replace = false;
    }
    // The image shows the secret: written as a secret file (0600, never through a link).
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded into memory so it can be written once through WriteSecretFile and then
    // wiped.
    buffer.open(QIODevice::WriteOnly);
    if (!qr_.save(&buffer, "PNG")) {
        controller_.Context().MessageText(strings_.Format(StringId::QrUnwritable, {ToUtf8(file)}),
                                          MessageIcon::Error);
        return;
    }
    const SecretFileResult written = WriteSecretFile(
        std::filesystem::path(ToUtf8(file)),
        std::string_view(png.constData(), static_cast<std::size_t>(png.size())), replace);
    // The encoded bytes are wiped whether or not the write succeeded.
    WipeBytes(png.data(), static_cast<std::size_t>(png.size()));
    if (!written.Ok()) {
        const std::string name = ToUtf8(file);
        std::string text;
        if (written.error == SecretFileError::Symlink) {
            text = strings_.Format(StringId::SecretFileSymlink, {name});
        } else if (written.error == SecretFileError::NotRegular) {
            text = strings_.Format(StringId::SecretFileNotRegular, {name});
        } else {
            // For Exists the message text comes from EEXIST; any other failure uses the system
            // error the write recorded.
            const int error =
                written.error == SecretFileError::Exists ? EEXIST : written.systemError;
            text = strings_.Format(StringId::SecretFileFailed, {name, std::strerror(error)});
        }
        controller_.Context().MessageText(text, MessageIcon::Error);
    }
}

void RunAddFromLink(MainController& controller, QWidget* parent) {
    // The dialog's destructor clears any links left in the edit once exec returns.
    AddLinkDialog dialog(controller, parent);
    dialog.exec();
}

// Dropped content is read into the edit before the dialog is shown, so its report is visible when
// the dialog opens. A failed read still opens the dialog.
void RunAddDropped(MainController& controller, QWidget* parent, const QStringList& imageFiles,
                   const QStringList& texts) {
    AddLinkDialog dialog(controller, parent);
    dialog.AddDropped(imageFiles, texts);
    dialog.exec();
}

void RunExportLink(MainController& controller, QWidget* parent) {
    CommandContext context = controller.Context();
    // When no token is selected or chosen, the command ends.
    const std::optional<int> index = context.SelectedTokenOrAsk();
    if (!index) {
        return;
    }
    // Whether a link can express the token is no secret; the link itself is.
    LinkExport exported = ExportKeyLink(controller.Store(), controller.Strings(), *index);
    if (!exported.Done()) {
        context.MessageText(exported.reason, MessageIcon::Error);
        return;
    }
    // Without a PIN the export goes straight to the dialog.
    if (controller.Store().IsPinEnabled()) {
        PinCheckDialog check(controller, parent);
        if (check.exec() != QDialog::Accepted) {
            // The link is wiped on a cancelled or failed PIN check as well.
            Wipe(exported.link);
            return;
        }
    }
    // A missing summary gives an empty label.
    const auto summary = controller.Store().GetSummary(*index);
    ExportDialog dialog(controller, summary ? summary->label : std::string(), exported.link,
                        parent);
    // Wiped once the dialog holds its own copies in the field and the QR image.
    Wipe(exported.link);
    dialog.exec();
}

}  // namespace zentrova
