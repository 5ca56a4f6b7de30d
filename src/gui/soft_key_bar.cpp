/*
 * Drives the bottom bar's two buttons from a menu-bar description. The left key runs the first
 * entry's command, and the second entry's children fill the right key's pop-up. The pop-up is
 * emptied on SetMenuBar and rebuilt each time it is about to show, from source_ when one is set,
 * so check marks and enabled states match the moment. Commands chosen from the pop-up reach run_
 * only after a queued trip through the event loop.
 */
#include "gui/soft_key_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "gui/gui_text.h"

namespace zentrova {

SoftKeyBar::SoftKeyBar(const StringTable& strings, QWidget* parent)
    : QWidget(parent),
      strings_(strings),
      left_(new QPushButton(this)),
      right_(new QPushButton(this)),
      popup_(new QMenu(this)) {
    setObjectName("softKeys");
    setAccessibleName(Text(strings, StringId::SoftKeysName));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 5, 6, 5);
    layout->setSpacing(6);
    left_->setObjectName("leftSoftKey");
    right_->setObjectName("rightSoftKey");
    for (QPushButton* key : {left_, right_}) {
        key->setAutoDefault(false);
        // Tab reaches them: a keyboard user's way to Menu and Options besides F10 and Alt.
        key->setFocusPolicy(Qt::TabFocus);
        // Each key is at least one text line plus 14 px tall.
        key->setMinimumHeight(fontMetrics().height() + 14);
        layout->addWidget(key, 1);
    }
    right_->setMenu(popup_);
    connect(popup_, &QMenu::aboutToShow, this, &SoftKeyBar::RebuildPopup);
    connect(left_, &QPushButton::clicked, this, [this] {
        // The left key does nothing until SetMenuBar has supplied entries and a sink.
        if (!entries_.empty() && run_) {
            run_(entries_.front().command);
        }
    });
}

void SoftKeyBar::SetMenuBar(std::vector<MenuEntry> entries, std::function<bool()> haveSelection,
                            CommandSink run) {
    entries_ = std::move(entries);
    haveSelection_ = std::move(haveSelection);
    run_ = std::move(run);
    left_->setText(entries_.empty() ? QString() : Text(strings_, entries_.front().text));
    // With fewer than two entries, the right key has no text and its pop-up stays empty.
    right_->setText(entries_.size() < 2 ? QString() : Text(strings_, entries_[1].text));
    // Filled when it opens.
    popup_->clear();
    // Removes sub-menus left from an earlier fill, as RebuildPopup also does.
    qDeleteAll(popup_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
}

void SoftKeyBar::RebuildPopup() {
    popup_->clear();
    // clear() leaves the sub-menus alive; they belong to the pop-up.
    qDeleteAll(popup_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly));
    if (source_) {
        // source_ replaces entries_ itself, so afterwards the left key also runs the first command
        // of the latest menu.
        entries_ = source_();
    }
    if (entries_.size() < 2) {
        return;
    }
    // Commands run after the pop-up has closed, from the event loop, as a menu command would.
    CommandSink run = [this](CommandId command) {
        QMetaObject::invokeMethod(
            this, [this, command] { run_(command); }, Qt::QueuedConnection);
    };
    // When haveSelection_ is not set, it counts as true.
    FillMenu(*popup_, entries_[1].children, strings_, haveSelection_ ? haveSelection_() : true,
             run);
}

void SoftKeyBar::SetMenuSource(std::function<std::vector<MenuEntry>()> source) {
    source_ = std::move(source);
}

void SoftKeyBar::OpenPopup() {
    // Does nothing while the right key is hidden or disabled or the pop-up is already open, so a
    // repeated key press does not reopen it.
    if (!right_->isVisible() || !right_->isEnabled() || popup_->isVisible()) {
        return;
    }
    ActivateFirstEntryOnShow(*popup_);
    right_->showMenu();
}

void SoftKeyBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    // A vertical gradient from a light tone at the top to a darker one at the bottom, with a grey
    // line along the top edge.
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(0xf2, 0xf4, 0xf8));
    fill.setColorAt(1, QColor(0xdc, 0xe1, 0xea));
    painter.fillRect(rect(), fill);
    painter.setPen(QColor(128, 128, 128));
    painter.drawLine(0, 0, width(), 0);
}

}  // namespace zentrova
