#pragma once
// The main window: the banner, the token list or the result view, and the two soft keys. The
// MainController runs every command; the window turns user input into commands and shows what the
// controller hands to the screen.
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/main_controller.h"
#include "gui/banner_widget.h"
#include "gui/oem_module.h"
#include "gui/result_widget.h"
#include "gui/soft_key_bar.h"
#include "gui/token_list_widget.h"

namespace zentrova {

class LockedView;

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // The default: narrow and tall, a list with the soft keys beneath (logical pixels; smaller
    // where the screen is).
    static constexpr QSize kDefaultSize{360, 540};
    // The least that still shows the banner, a few tokens and the soft keys.
    static constexpr QSize kMinimumSize{200, 240};

    MainWindow(const StringTable& strings, const OemModule& oem, QWidget* parent = nullptr);

    // The controller that runs the commands; set once before the window is used.
    void AttachController(MainController* controller);
    MainController* Controller() const { return controller_; }

    // Runs one command; an exception that escapes it is reported in a message box.
    void RunCommand(CommandId command);

    void ShowResult(const ResultViewModel& model);
    void ShowList();
    // The locked state in place of the list and the result (gui/window_lock.cpp); ShowList ends it.
    void ShowLocked();
    LockedView* Locked() const { return lockedView_; }
    bool IsResultShown() const { return result_ != nullptr && client_->currentWidget() == result_; }

    // Brings the window (or the modal dialog over it) to the front, as asked by a second copy.
    // A window hidden in the tray shows again.
    void Activate();

    // Closing the window hides it while this says so (the tray shows and "Close to tray" is on);
    // Quit closes it for good all the same.
    void SetHidesOnClose(std::function<bool()> hides) { hidesOnClose_ = std::move(hides); }
    // Closes the window and ends the program (Exit, the tray's Quit, a termination signal).
    Q_INVOKABLE void Quit();
    // The start-up has ended and the program runs (shown, or hidden in the tray).
    void SetRunning() { running_ = true; }

    // Opens the right soft key's pop-up (Menu or Options) from the keyboard: F10 or Alt alone.
    void OpenMenu();
    // A short note, announced: over the result view ("Copied; cleared in 30 s"), or under the
    // search field ("Token added: Mail").
    void ShowNote(const QString& text);
    // The note of a copied value; over the result view it counts the seconds down until the
    // clipboard is cleared.
    void ShowCopiedNote(const QString& text, int seconds);
    const QLabel& ListNote() const { return *listNote_; }

    // The list's context menu (202) as it would show now.
    std::unique_ptr<QMenu> BuildContextMenu();
    // Shift+F10 or the Menu key: the context menu at the selected token, its first command
    // active.
    void OpenContextMenu();
    // Selects a row, first ending a search that hides it.
    void RevealRow(int index);

    TokenListWidget& List() { return *list_; }
    // The search field above the list: rows whose label, issuer, account or serial number do not
    // contain its text are hidden. Escape in it clears it; Ctrl+F goes to it.
    QLineEdit& Search() { return *search_; }
    // Hides the rows that do not match the search (after the list was filled again, too).
    void ApplySearch();
    // The result view (made when first needed).
    ResultWidget& Result();
    SoftKeyBar& SoftKeys() { return *softKeys_; }
    BannerWidget& Banner() { return *banner_; }
    QTimer& CountdownTimer() { return countdown_; }
    // The one timer of the codes at a glance: it runs only while they show (the list in view, the
    // window shown, neither minimised nor locked, the setting on, a time-based token listed).
    const QTimer& GlanceTimer() const { return glanceTimer_; }
    // Starts or stops the codes at a glance as the window's state says.
    void UpdateGlance();

signals:
    // The window is closing (its geometry is kept then).
    void closing();
    // A note was shown (ShowNote, ShowCopiedNote): the tray repeats it while the window hides.
    void noteShown(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    // A QR image file or text with otpauth:// links dropped on the window opens Add from link or
    // QR code on it, through the same command and checks.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetMenuBar(MenuId menu);
    // Delete and F2 act on the list's token; off while a result shows.
    void SetListKeysEnabled(bool enabled);
    void OnTick();
    // A second of the codes at a glance: the remaining times, and the codes whose step ended (or
    // all of them, with recompute) computed again.
    void OnGlanceTick(bool recompute = false);
    void ShowContextMenu(const QPoint& globalPosition, bool fromKeyboard = false);
    void SetTabOrder();

    const StringTable& strings_;
    OemModule oem_;
    MainController* controller_ = nullptr;
    BannerWidget* banner_;
    QStackedWidget* client_;
    QWidget* listHost_;
    QLineEdit* search_;
    QLabel* noMatch_;
    QLabel* listNote_;
    QTimer listNoteTimer_;
    TokenListWidget* list_;
    ResultWidget* result_ = nullptr;
    LockedView* lockedView_ = nullptr;
    SoftKeyBar* softKeys_;
    QTimer countdown_;
    QTimer glanceTimer_;
    QShortcut* back_;
    QShortcut* copy_;
    QShortcut* find_;
    QShortcut* openMenu_;
    QShortcut* delete_;
    QShortcut* properties_;
    QShortcut* quit_;
    QShortcut* contextMenu_;
    QShortcut* menuKey_;
    // What a drop brought, until Add from link or QR code takes it.
    QStringList droppedFiles_;
    QStringList droppedTexts_;
    std::function<bool()> hidesOnClose_;
    bool quitting_ = false;
    bool running_ = false;
    bool frameChecked_ = false;  // the first frame the window manager gave was kept on screen
    bool altAlone_ = false;      // Alt is down and no other key came with it
    MenuId menuBar_ = MenuId::TokenList;
    bool hasMenuBar_ = false;
};

}  // namespace zentrova
