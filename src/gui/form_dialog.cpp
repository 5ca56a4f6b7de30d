#include "gui/form_dialog.h"

#include <QEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>

#include "gui/art.h"
#include "gui/gui_text.h"

namespace zentrova {

ByteLimitedEdit::ByteLimitedEdit(qsizetype maxBytes, QWidget* parent)
    : QLineEdit(parent), maxBytes_(maxBytes) {
    // A character takes at least one byte and one UTF-16 unit: a first bound.
    setMaxLength(static_cast<int>(maxBytes));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString cut = CutToUtf8Bytes(text, maxBytes_);
        if (cut.size() != text.size()) {
            const int cursor = qMin(cursorPosition(), static_cast<int>(cut.size()));
            setText(cut);
            setCursorPosition(cursor);
        }
    });
}

std::string FieldText(const QLineEdit* edit) {
    return ToUtf8(edit->text());
}

FittingScrollArea::FittingScrollArea(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The fields take the focus, not the area around them.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QSize FittingScrollArea::sizeHint() const {
    QSize size = widget() != nullptr ? widget()->sizeHint() : QSize(0, 0);
    const QScreen* shown = screen();
    if (shown == nullptr) {
        return size;
    }
    const QSize room = shown->availableGeometry().size() - reserve_;
    if (size.height() > room.height()) {
        size.rwidth() += verticalScrollBar()->sizeHint().width();  // it will scroll
    }
    return size.boundedTo(room.expandedTo(QSize(100, 80)));
}

bool FittingScrollArea::eventFilter(QObject* watched, QEvent* event) {
    const bool handled = QScrollArea::eventFilter(watched, event);
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        updateGeometry();  // a line shown or hidden in the body: the dialog may grow
    }
    return handled;
}

FormDialog::FormDialog(const StringTable& strings, StringId title, QWidget* parent)
    : QDialog(parent),
      strings_(strings),
      outer_(new QVBoxLayout(this)),
      area_(new FittingScrollArea(this)) {
    setWindowTitle(Text(strings, title));
    // The program's own icon, also on a dialog without a parent (the start-up Login).
    setWindowIcon(ApplicationIcon());
    setModal(true);
    auto* content = new QWidget(area_);
    content->setObjectName("body");
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(4);
    area_->setWidget(content);
    outer_->addWidget(area_, 1);
    setMinimumWidth(qMin(qMax(300, fontMetrics().averageCharWidth() * 44),
                         screen() != nullptr ? screen()->availableGeometry().width() - 16 : 300));
}

void FormDialog::AddBelowBody(QWidget* widget, int stretch) {
    // The body keeps the height its content asks (its parts as the layout spaces them); the
    // widget below takes the room left.
    outer_->setStretchFactor(area_, 0);
    area_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    outer_->addWidget(widget, stretch);
    below_ += widget->minimumSizeHint().height() + outer_->spacing();
}

namespace {

constexpr int kTitleBar = 32;
constexpr int kFrame = 8;

// The frame of a dialog moved inside the screen's available area, title bar included.
QRect InsideScreen(QRect frame, const QRect& available) {
    frame.moveLeft(qBound(available.left() + kFrame, frame.left(),
                          available.right() - kFrame - frame.width() + 1));
    frame.moveTop(qBound(available.top() + kTitleBar, frame.top(),
                         available.bottom() - kFrame - frame.height() + 1));
    return frame;
}

}  // namespace

void FormDialog::showEvent(QShowEvent* event) {
    // Within the screen's available area, title bar included, wherever the dialog was placed.
    if (const QScreen* shown = screen()) {
        const QRect available = shown->availableGeometry();
        const QSize most(available.width() - 2 * kFrame, available.height() - kTitleBar - kFrame);
        QRect frame = geometry();
        // As large as the content asks where the screen has room (a first size is at most two
        // thirds of the screen), never larger than the screen.
        if (!shownBefore_) {
            resize(size().expandedTo(sizeHint().boundedTo(most)));
            // Centred on the window it belongs to (or on the screen), not where the window
            // manager would put a window it knows nothing about.
            frame = geometry();
            const QWidget* owner = parentWidget() != nullptr ? parentWidget()->window() : nullptr;
            frame.moveCenter(owner != nullptr && owner->isVisible() ? owner->geometry().center()
                                                                    : available.center());
            shownBefore_ = true;
        }
        if (width() > most.width() || height() > most.height()) {
            resize(size().boundedTo(most));
        }
        frame.setSize(size());
        frame = InsideScreen(frame, available);
        if (frame.topLeft() != geometry().topLeft()) {
            move(frame.topLeft() - (geometry().topLeft() - pos()));
        }
    }
    QDialog::showEvent(event);
}

void FormDialog::GrowToFit() {
    const QScreen* shown = screen();
    if (shown == nullptr || !isVisible()) {
        return;
    }
    layout()->activate();
    const QRect available = shown->availableGeometry();
    const QSize most(available.width() - 2 * kFrame, available.height() - kTitleBar - kFrame);
    QSize asked = sizeHint();
    if (layout()->hasHeightForWidth()) {
        asked.setHeight(qMax(asked.height(), layout()->totalHeightForWidth(width())));
    }
    const QSize wanted = size().expandedTo(asked).boundedTo(most);
    if (wanted == size()) {
        return;
    }
    QRect frame(geometry().topLeft(), wanted);
    frame = InsideScreen(frame, available);
    setGeometry(frame);
}

QLineEdit* FormDialog::AddField(StringId label, const std::string& value, bool masked,
                                const char* name, qsizetype maxBytes) {
    QLineEdit* edit = maxBytes > 0 ? new ByteLimitedEdit(maxBytes, this) : new QLineEdit(this);
    edit->setObjectName(name);
    auto* caption = new QLabel(Text(strings_, label), this);
    caption->setBuddy(edit);
    edit->setAccessibleName(WithoutMnemonic(caption->text()));
    if (masked) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                  Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    }
    edit->setText(ToQString(value));
    if (body_->count() > 0) {
        body_->addSpacing(6);
    }
    body_->addWidget(caption);
    body_->addWidget(edit);
    return edit;
}

QLabel* FormDialog::AddText(const QString& text) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    body_->addWidget(label);
    return label;
}

void FormDialog::AddButtons(StringId okText, bool withCancel, bool stretch) {
    buttons_ = new QDialogButtonBox(this);
    QPushButton* ok = buttons_->addButton(Text(strings_, okText), QDialogButtonBox::AcceptRole);
    ok->setObjectName("ok");
    ok->setDefault(true);
    ok->setAccessibleName(WithoutMnemonic(ok->text()));
    if (withCancel) {
        QPushButton* cancel = buttons_->addButton(Text(strings_, StringId::ButtonCancel),
                                                  QDialogButtonBox::RejectRole);
        cancel->setObjectName("cancel");
        cancel->setAccessibleName(WithoutMnemonic(cancel->text()));
    }
    connect(buttons_, &QDialogButtonBox::accepted, this, &FormDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &FormDialog::reject);
    if (stretch) {
        body_->addStretch(1);
    }
    outer_->addSpacing(6);
    outer_->addWidget(buttons_);
    // What the body leaves of the screen: the buttons, the margins and a title bar.
    const QMargins margins = outer_->contentsMargins();
    area_->SetReserve(QSize(margins.left() + margins.right() + 16,
                            buttons_->sizeHint().height() + margins.top() + margins.bottom() +
                                outer_->spacing() + 6 + 40 + below_));
}

void FormDialog::accept() {
    if (check_ && !check_()) {
        return;
    }
    QDialog::accept();
}

}  // namespace zentrova
