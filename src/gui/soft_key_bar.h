#pragma once
// The two soft keys at the bottom of the main window: a command on the left ("OTP" or "Back") and
// a pop-up menu on the right ("Menu" or "Options"), both from a two-entry menu bar.
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "gui/menus.h"

namespace zentrova {

class SoftKeyBar : public QWidget {
    Q_OBJECT

public:
    SoftKeyBar(const StringTable& strings, QWidget* parent = nullptr);

    // entries: a Command and a Popup. haveSelection is asked each time the pop-up opens.
    void SetMenuBar(std::vector<MenuEntry> entries, std::function<bool()> haveSelection,
                    CommandSink run);
    // Where the pop-up's entries come from each time it opens (the menu as it is then: check
    // marks and greyed commands change while the bar stays); without one, SetMenuBar's entries.
    void SetMenuSource(std::function<std::vector<MenuEntry>()> source);
    // Opens the pop-up from the keyboard, its first command active.
    void OpenPopup();

    QPushButton* LeftKey() const { return left_; }
    QPushButton* RightKey() const { return right_; }
    QMenu* Popup() const { return popup_; }
    // Fills the pop-up as it would show now (done by itself before it opens).
    void RebuildPopup();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const StringTable& strings_;
    QPushButton* left_;
    QPushButton* right_;
    QMenu* popup_;
    std::vector<MenuEntry> entries_;
    std::function<bool()> haveSelection_;
    CommandSink run_;
    std::function<std::vector<MenuEntry>()> source_;
};

}  // namespace zentrova
