#pragma once
// Token Management > Add from link or QR code, and Export in the token's context menu: otpauth://
// links pasted or read from QR images (a file or the clipboard), and a token's link and QR code.
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "gui/form_dialog.h"

namespace zentrova {

class MainController;

// The texts of every QR code in an image (any format QImage holds).
std::vector<std::string> ReadQrCodes(const QImage& image);
// The QR code of text, each module pixelsPerModule pixels; a null image when it does not fit.
QImage QrCodeImage(const std::string& text, int pixelsPerModule = 6);

// A QR code drawn whole at any size: whole pixels per module, with a quiet zone of four modules,
// as large as its room allows and never under two pixels a module.
class QrCodeView : public QWidget {
    Q_OBJECT
public:
    QrCodeView(const std::string& text, QWidget* parent = nullptr);
    bool IsNull() const { return modules_ == 0; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The pixels per module it draws with now.
    int ModulePixels() const;
    // Where the code (quiet zone included) is drawn: centred across, at the top.
    QRect CodeRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int modules_ = 0;
    std::vector<bool> dark_;
};

// Links one per line, pasted or added from QR images. Add hands them to the store; the dialog
// stays open when any was refused, with the refused lines left in the edit and the reasons shown.
class AddLinkDialog : public FormDialog {
    Q_OBJECT
public:
    AddLinkDialog(MainController& controller, QWidget* parent);
    ~AddLinkDialog() override;

    // Adds the links of every QR code in image to the edit; false (with a message) when it holds
    // none.
    bool AddImage(const QImage& image);
    // Adds the links of every QR code on the screen (gui/screen_capture.cpp); false (with a
    // message) when it shows none or cannot be read.
    bool ScanScreen();
    int AddedCount() const { return added_; }
    // What was dropped on the main window, to be looked at before Add: the codes of the image
    // files, and the otpauth:// links of the texts. False (said in the dialog) when none was
    // found.
    bool AddDropped(const QStringList& imageFiles, const QStringList& texts);

private:
    void OpenImage();
    // Reads every file's codes into codes; false, having said which file, when one cannot be read.
    bool ReadImageFiles(const QStringList& files, std::vector<std::string>& codes);
    void TakeClipboardImage();
    // The codes' texts, one link a line; false (saying noCode) when there is none.
    bool AddCodes(const std::vector<std::string>& codes, StringId noCode);
    bool AddLinks();
    void Say(const QString& text);

    MainController& controller_;
    QPlainTextEdit* links_;
    QLabel* report_;
    int added_ = 0;
};

// Asks for the store's PIN again before a secret is shown; stays open on a wrong PIN.
class PinCheckDialog : public FormDialog {
    Q_OBJECT
public:
    PinCheckDialog(MainController& controller, QWidget* parent);

private:
    QLineEdit* pin_;
};

// A token's link and QR code under a warning; Copy Link copies it as a secret.
class ExportDialog : public FormDialog {
    Q_OBJECT
public:
    // label: the token's, named in the title and above the warning.
    ExportDialog(MainController& controller, const std::string& label, const std::string& link,
                 QWidget* parent);
    ~ExportDialog() override;

    const QImage& QrCode() const { return qr_; }

private:
    void SaveQrCode();

    MainController& controller_;
    QLineEdit* link_;
    QImage qr_;
};

// The two commands, run by the main window over its controller.
void RunAddFromLink(MainController& controller, QWidget* parent);
// Add from link or QR code opened on what was dropped (AddLinkDialog::AddDropped).
void RunAddDropped(MainController& controller, QWidget* parent, const QStringList& imageFiles,
                   const QStringList& texts);
void RunExportLink(MainController& controller, QWidget* parent);

}  // namespace zentrova
