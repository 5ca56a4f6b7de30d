// Renders the screenshots of docs/screenshots/ under the offscreen platform:
//   zentrova_screenshots <output folder> <en|es|zh> [suffix]
// writes <lang>-list-icon<suffix>.png, <lang>-list-detail<suffix>.png, <lang>-result<suffix>.png,
// <lang>-pin-service<suffix>.png, <lang>-properties<suffix>.png, <lang>-add-link<suffix>.png,
// <lang>-export<suffix>.png and <lang>-locked<suffix>.png (suffix "@2x" for the run at
// QT_SCALE_FACTOR=2). Window frames with their titles are drawn here, as a window manager would;
// the offscreen platform has none.
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <cstdio>

#include "app/key_links.h"
#include "gui/art.h"
#include "gui/dialog_windows.h"
#include "gui/gui_text.h"
#include "gui/import_dialog.h"
#include "gui/key_link_dialogs.h"
#include "gui/tray_icon.h"
#include "gui_fixture.h"
#include "otp/clock.h"

namespace zentrova {
namespace {

using test::HotpToken;

struct Sample {
    const char* label;
    const char* serial;
    const char* user;
    bool twoWay;
};

enum class Language { English, Spanish, Chinese };

// Builds six records from the Chinese table for Chinese and from the English table otherwise, so
// Spanish shows English labels. Each record gets its own user key, and gets a host key only when
// twoWay is set. For example, the third entry (n = 2, Payroll, two-way) gets "screenshot user key
// 2" and "screenshot host key 2".
std::vector<TokenRecord> Tokens(Language language) {
    const bool chinese = language == Language::Chinese;
    const Sample english[] = {{"Office VPN", "ZT40051187", "alice", true},
                              {"Webmail", "ZT40051188", "alice@example.com", false},
                              {"Payroll", "ZT40051189", "a.martin", true},
                              {"Git server", "ZT40051190", "amartin", false},
                              {"Online banking", "ZT40051191", "4471 0932", false},
                              {"Remote desktop", "ZT40051192", "EXAMPLE\\amartin", false}};
    const Sample chinese_[] = {{"办公室 VPN", "ZT40051187", "李明", true},
                               {"网页邮箱", "ZT40051188", "liming@example.com", false},
                               {"工资系统", "ZT40051189", "li.ming", true},
                               {"代码服务器", "ZT40051190", "liming", false},
                               {"网上银行", "ZT40051191", "4471 0932", false},
                               {"远程桌面", "ZT40051192", "EXAMPLE\\liming", false}};
    std::vector<TokenRecord> tokens;
    int n = 0;
    for (const Sample& s :
         chinese ? std::span<const Sample>(chinese_) : std::span<const Sample>(english)) {
        const std::string key = "screenshot user key " + std::to_string(n);
        // The increment comes after both strings read n, so a record's user key and host key
        // always share one index.
        const std::string host = "screenshot host key " + std::to_string(n++);
        // One-way samples pass an empty host key.
        TokenRecord token = HotpToken(s.label, s.serial, s.user, key, s.twoWay ? host : "", 30);
        // snprintf truncates to the field's size and always ends the text with a terminator.
        std::snprintf(token.appName, sizeof token.appName, "%s",
                      chinese ? "企业门户" : "Example Portal");
        std::snprintf(token.appUrl, sizeof token.appUrl, "https://portal.example.com/login");
        std::snprintf(token.serviceUrl, sizeof token.serviceUrl, "https://tokens.example.com/RPC2");
        std::snprintf(token.ocraSuite, sizeof token.ocraSuite, "OCRA-1:HOTP-SHA1-6:QN08");
        tokens.push_back(token);
    }
    // The first one time-based, so that the result view says how long its value holds.
    tokens[0].tokenType = static_cast<uint8_t>(TokenType::Time);
    tokens[0].timer = 60;
    // Two more, so that the codes at a glance show in the list.
    for (int time : {1, 3}) {
        // Indices 1 and 3 are Webmail and Git server, so three of the six rows end up time-based
        // with a 60 timer.
        tokens[static_cast<std::size_t>(time)].tokenType = static_cast<uint8_t>(TokenType::Time);
        tokens[static_cast<std::size_t>(time)].timer = 60;
    }
    return tokens;
}

// A window's client area inside a plain frame with its title, as a window manager draws it.
QImage Framed(QWidget& window) {
    // The grab carries the screen's device pixel ratio, so the canvas is sized in logical pixels
    // times that ratio. Example: a 400x300 client at ratio 2 gives a 402x331 logical frame stored
    // as 804x662 pixels.
    const QPixmap grabbed = window.grab();
    const qreal ratio = grabbed.devicePixelRatio();
    // Painted in the window's own (logical) pixels, stored at the screen's resolution.
    const QSize client = grabbed.deviceIndependentSize().toSize();
    // Title bar height in logical pixels; the 16-pixel icon sits at y = (30 - 16) / 2 + 1 = 8.
    const int title = 30;
    const QSize size(client.width() + 2, client.height() + title + 1);
    QImage image(size * ratio, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    // The fill colour shows only as the one-pixel border left around the bar and the client area.
    image.fill(QColor(0x6b, 0x76, 0x88));
    QPainter p(&image);
    QLinearGradient bar(0, 0, 0, title);
    bar.setColorAt(0, QColor(0xf4, 0xf5, 0xf7));
    bar.setColorAt(1, QColor(0xdd, 0xe0, 0xe6));
    p.fillRect(QRect(1, 1, client.width(), title - 1), bar);
    p.drawPixmap(1, title, grabbed);
    p.drawPixmap(8, (title - 16) / 2 + 1, ApplicationPixmap(16));
    QFont font = window.font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x22, 0x28, 0x33));
    // The text box starts at x = 30 and is 60 pixels narrower than the client, which keeps the
    // centred title clear of the icon on the left and the close box on the right.
    p.drawText(QRect(30, 1, client.width() - 60, title - 1), Qt::AlignCenter, window.windowTitle());
    // A close box.
    p.setPen(QPen(QColor(0x55, 0x5d, 0x6b), 1.6));
    p.setRenderHint(QPainter::Antialiasing);
    // The cross is centred 14 pixels from the right edge and its strokes span 8 pixels each way.
    const QPointF c(client.width() - 14, title / 2.0 + 0.5);
    p.drawLine(c + QPointF(-4, -4), c + QPointF(4, 4));
    p.drawLine(c + QPointF(-4, 4), c + QPointF(4, -4));
    return image;
}

// A dialog over its main window, with a soft shadow.
QImage Over(const QImage& background, const QImage& dialog) {
    // Works on a copy, so one background serves every dialog shot. The whole area is dimmed first,
    // then the dialog is centred using logical sizes.
    QImage image = background;
    QPainter p(&image);
    const QSize area = image.deviceIndependentSize().toSize();
    const QSize box = dialog.deviceIndependentSize().toSize();
    p.fillRect(QRect(QPoint(0, 0), area), QColor(0, 0, 0, 40));
    // Integer halves round down. Example: area 402x331 and box 302x201 put the dialog at (50, 65).
    const QPoint at((area.width() - box.width()) / 2, (area.height() - box.height()) / 2);
    // Six translucent rectangles, offset 6 down to 1, overlap most near the dialog's edge. The
    // shadow is therefore darkest there and fades outward.
    for (int i = 6; i > 0; --i) {
        p.fillRect(QRect(at + QPoint(i, i), box), QColor(0, 0, 0, 10));
    }
    p.drawImage(at, dialog);
    return image;
}

// The tray's menu opened over a desktop, above a panel that holds the program's icon.
QImage TrayMenuShot(QMenu& menu) {
    // Polishing and resizing before the grab give the menu its final size without ever showing it.
    menu.ensurePolished();
    menu.adjustSize();
    const QPixmap grabbed = menu.grab();
    const qreal ratio = grabbed.devicePixelRatio();
    const QSize box = grabbed.deviceIndependentSize().toSize();
    const int panel = 28;
    // Example: a 200x150 menu gives a 280x202 canvas. The menu then sits at (68, 20), 12 pixels
    // from the right and 4 above the 28-pixel panel.
    const QSize size(box.width() + 80, box.height() + panel + 24);
    QImage image(size * ratio, QImage::Format_ARGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0x3c, 0x5a, 0x78));
    QPainter p(&image);
    const QPoint at(size.width() - box.width() - 12, size.height() - panel - box.height() - 4);
    for (int i = 5; i > 0; --i) {
        p.fillRect(QRect(at + QPoint(i, i), box), QColor(0, 0, 0, 14));
    }
    p.drawPixmap(at, grabbed);
    p.fillRect(QRect(0, size.height() - panel, size.width(), panel), QColor(0x22, 0x28, 0x33));
    // The icon sits 36 pixels from the right, centred in the panel at (28 - 16) / 2 = 6.
    p.drawPixmap(size.width() - 36, size.height() - panel + (panel - 16) / 2,
                 ApplicationPixmap(16));
    return image;
}

// On failure it reports to stderr and returns false. On success it prints the path. Callers AND
// the results, so one failed write still lets the remaining shots render.
bool Save(const QImage& image, const QDir& folder, const QString& name) {
    const QString file = folder.filePath(name);
    if (!image.save(file, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// A window that is never exposed is only reported, not treated as fatal. The 50 ms wait lets
// pending paints finish before a grab.
void Settle(QWidget& widget) {
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget)) {
        std::fprintf(stderr, "window not exposed\n");
    }
    QTest::qWait(50);
}

int Render(const QDir& folder, Language language, const QString& suffix) {
    // A fixed time: the same values at every run.
    ScopedClock clock([] { return int64_t{1767225600}; });
    test::TempDir home("zentrova-screenshots");
    // The store is written into the temporary home before the program starts, so the program loads
    // these six tokens.
    test::WriteStore(home.Path(), Tokens(language));
    const uint32_t code = language == Language::Chinese   ? kLanguageChinese
                          : language == Language::Spanish ? kLanguageSpanish
                                                          : kLanguageEnglish;
    test::ProgramUnderTest program(home.Path(), code);
    // If the session does not reach Running, no image is written and the exit code is 1.
    if (program.session.Start() != StartResult::Running) {
        return 1;
    }
    MainWindow& window = program.Window();
    Settle(window);
    const QString prefix = language == Language::Chinese   ? "zh-"
                           : language == Language::Spanish ? "es-"
                                                           : "en-";
    bool ok = true;

    // The first shot uses the view the window opens with. The later view commands change the
    // window itself, so their order decides what each shot shows.
    ok &= Save(Framed(window), folder, prefix + "list-icon" + suffix + ".png");
    window.RunCommand(CommandId::ViewSmallIcon);
    QTest::qWait(20);
    ok &= Save(Framed(window), folder, prefix + "list-small-icon" + suffix + ".png");
    window.RunCommand(CommandId::ViewList);
    QTest::qWait(20);
    ok &= Save(Framed(window), folder, prefix + "list-list" + suffix + ".png");
    // The tray's menu as a desktop shows it above its panel.
    program.session.Tray().Rebuild();
    ok &= Save(TrayMenuShot(program.session.Tray().Menu()), folder,
               prefix + "tray-menu" + suffix + ".png");
    window.RunCommand(CommandId::ViewDetail);
    QTest::qWait(20);
    ok &= Save(Framed(window), folder, prefix + "list-detail" + suffix + ".png");
    // Captured after the detail view, this frame is the backdrop behind every dialog shot below.
    const QImage list = Framed(window);

    window.List().Select(0);
    window.RunCommand(CommandId::Otp);
    // The real timer is stopped. Eleven hand-driven Tick calls then advance the countdown by a
    // fixed amount, independent of how long the run takes.
    window.CountdownTimer().stop();
    for (int second = 0; second < 11; ++second) {
        program.Controller().Tick();
    }
    window.Result().RefreshCountdown();
    QTest::qWait(20);
    ok &= Save(Framed(window), folder, prefix + "result" + suffix + ".png");
    // Returns to the list so the dialogs are framed over the list, not the result view.
    window.RunCommand(CommandId::Back);

    // The three fields are looked up by object name and filled alike; focus goes to the
    // confirmation field before the grab.
    PinServiceDialogModel pinModel(program.localization.Strings(), true, "1234");
    PinServiceDialog pin(pinModel, program.localization.Strings(), &window);
    Settle(pin);
    for (const char* name : {"oldPin", "newPin", "confirmPin"}) {
        pin.findChild<QLineEdit*>(name)->setText("246810");
    }
    pin.findChild<QLineEdit*>("confirmPin")->setFocus();
    QTest::qWait(20);
    ok &= Save(Over(list, Framed(pin)), folder, prefix + "pin-service" + suffix + ".png");
    pin.hide();

    // Index 0 exists because the store was seeded with six tokens.
    const auto token = program.store.GetToken(0);
    PropertiesDialogModel propertiesModel(*token, program.localization.Strings());
    PropertiesDialog properties(propertiesModel, program.localization.Strings(), &window);
    Settle(properties);
    ok &= Save(Over(list, Framed(properties)), folder, prefix + "properties" + suffix + ".png");
    properties.hide();

    AddLinkDialog add(program.Controller(), &window);
    // The link is filled in before the dialog is shown, so the grab includes it.
    add.findChild<QPlainTextEdit*>("links")->setPlainText(
        "otpauth://totp/Example%20Portal:alice?secret=JBFHX9CSUMMI2IFV&issuer=Example%20Portal");
    Settle(add);
    ok &= Save(Over(list, Framed(add)), folder, prefix + "add-link" + suffix + ".png");
    add.hide();

    // A token without a host key: its link says everything about it.
    const LinkExport exported = ExportKeyLink(program.store, program.localization.Strings(), 1);
    // The dialog title comes from the summary of index 1, the same token the link was exported
    // from.
    ExportDialog exportDialog(program.Controller(), program.store.GetSummary(1)->label,
                              exported.link, &window);
    Settle(exportDialog);
    ok &= Save(Over(list, Framed(exportDialog)), folder, prefix + "export" + suffix + ".png");
    exportDialog.hide();

    // Restore from backup...'s preview: what each token of the backup will do, before anything
    // is written.
    {
        const StringTable& strings = program.localization.Strings();
        const std::vector<TokenRecord> tokens = Tokens(language);
        // Names are rebuilt from a fresh Tokens() call with the same language, so they match the
        // labels and serials in the store.
        auto name = [&](std::size_t i) {
            return QString::fromUtf8(tokens[i].label) + " (" +
                   QString::fromUtf8(tokens[i].serialNumber) + ")";
        };
        // Four rows for tokens 0, 1, 3 and 5, each showing a different restore outcome.
        const std::vector<ImportPreviewDialog::Row> rows = {
            {name(0), ToQString(strings.Text(StringId::RestoreUnchanged))},
            {name(1), ToQString(strings.Text(StringId::RestoreWillRaise))},
            {name(3), ToQString(strings.Text(StringId::ImportWillAdd))},
            {name(5), ToQString(strings.Text(StringId::RestoreLeftOnDevice))},
        };
        const QString intro = ToQString(
            strings.Format(StringId::RestorePreviewIntro, {"tokens.zbak", "1", "1", "1"}));
        // Built inside the block, so the dialog is destroyed before the lock step.
        ImportPreviewDialog restore(strings, StringId::RestoreTitle, intro, rows,
                                    StringId::RestoreButton, true, &window);
        Settle(restore);
        ok &= Save(Over(list, Framed(restore)), folder, prefix + "restore" + suffix + ".png");
        restore.hide();
    }

    // The locked window: a PIN protects the store (in memory only), then the desktop locks.
    program.store.SetPin("1234");
    program.Controller().LockNow();
    QTest::qWait(20);
    ok &= Save(Framed(window), folder, prefix + "locked" + suffix + ".png");
    // Returns 0 only if every Save call succeeded.
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace zentrova

// Exit codes: 2 for bad arguments, 1 when the session fails to start or any image fails to save, 0
// otherwise. Temporary user directories are set up before QApplication is constructed.
int main(int argc, char** argv) {
    zentrova::test::TempDir userDirectories("zentrova-screenshots-user");
    zentrova::test::UseTemporaryUserDirectories(userDirectories.Path());
    QApplication app(argc, argv);
    const std::string language = argc >= 3 ? argv[2] : "";
    // Accepts two or three arguments after the program name, and the language must be exactly en,
    // es or zh.
    if (argc < 3 || argc > 4 || (language != "en" && language != "es" && language != "zh")) {
        std::fprintf(stderr, "usage: %s <output folder> en|es|zh [suffix]\n", argv[0]);
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    // Creates the output folder and any missing parents.
    folder.mkpath(".");
    using zentrova::Language;
    // A missing suffix becomes an empty string, giving names such as en-result.png.
    return zentrova::Render(folder,
                            language == "zh"   ? Language::Chinese
                            : language == "es" ? Language::Spanish
                                               : Language::English,
                            argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString());
}
