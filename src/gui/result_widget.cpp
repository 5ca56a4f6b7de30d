#include "gui/result_widget.h"

#include <QPainter>

#include "otp/clock.h"

#include "gui/accessible_roles.h"
#include "gui/gui_text.h"

namespace zentrova {

CountdownBar::CountdownBar(const StringTable& strings, QWidget* parent)
    : QProgressBar(parent), strings_(strings) {
    setObjectName("countdown");
    setTextVisible(false);
    setRange(0, 1);
    setValue(0);
}

void CountdownBar::SetModel(const ResultViewModel* model) {
    model_ = model;
    Refresh();
}

void CountdownBar::Refresh() {
    if (model_ == nullptr) {
        return;
    }
    const int total = static_cast<int>(model_->TotalSeconds());
    const int remaining = static_cast<int>(model_->RemainingSeconds());
    // Hidden (after Back, the timer running on) it neither changes nor announces anything; it
    // takes the model's state again when it shows.
    if (isVisible()) {
        setRange(0, qMax(total, 1));
        setValue(remaining);
        // What it counts and in what unit; the name is all a screen reader is told.
        const QString name = ToQString(model_->CountdownText(CurrentTime()));
        if (accessibleName() != name) {
            setAccessibleName(name);
        }
    }
    update();
}

void CountdownBar::showEvent(QShowEvent* event) {
    QProgressBar::showEvent(event);
    Refresh();
}

void CountdownBar::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const int w = width();
    const int h = height();
    painter.setPen(Qt::black);
    painter.setBrush(QColor(200, 200, 200));
    painter.drawRect(0, 0, w - 1, h - 1);
    if (model_ == nullptr) {
        return;
    }
    const int elapsedWidth = model_->CountdownBarWidth(w, CurrentTime());
    if (elapsedWidth > 0) {
        painter.setBrush(QColor(114, 149, 247));
        painter.drawRect(0, 0, elapsedWidth - 1, h - 1);
    }
    painter.setFont(font());
    painter.drawText(QRect(0, 2, w, h - 2), Qt::AlignHCenter | Qt::AlignTop | Qt::TextDontClip,
                     ToQString(model_->CountdownText(CurrentTime())));
}

ResultWidget::ResultWidget(const StringTable& strings, QImage watermark, QWidget* parent)
    : QWidget(parent),
      strings_(strings),
      watermark_(std::move(watermark)),
      tokenLine_(new QLabel(this)),
      status_(new QLabel(this)),
      bar_(new CountdownBar(strings, this)) {
    setObjectName("resultView");
    setAccessibleName(Text(strings, StringId::ResultViewName));
    setAttribute(Qt::WA_OpaquePaintEvent);
    status_->setObjectName("note");
    MakeAnnouncer(status_);
    status_->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    status_->setFocusPolicy(Qt::NoFocus);
    noteTimer_.setSingleShot(true);
    noteTimer_.setInterval(3000);
    connect(&noteTimer_, &QTimer::timeout, this, [this] {
        note_.clear();
        Announce(status_, {});
    });
    noteCountdown_.setInterval(1000);
    connect(&noteCountdown_, &QTimer::timeout, this, [this] {
        const int64_t left = noteClearedAt_ - CurrentTime();
        if (left <= 0) {
            noteCountdown_.stop();
            note_.clear();
            Announce(status_, {});
            return;
        }
        // Read on demand; announced only when it first showed.
        note_ = ToQString(strings_.Format(StringId::CopiedClearedIn, {std::to_string(left)}));
        status_->setText(note_);
    });
    // The lifetime line in the list's size: a remark under the values.
    status_->setFont(font());
    QFont base = font();
    // Larger than the list's: the values are what the user reads off.
    base.setPointSizeF(base.pointSizeF() * 1.7);
    setFont(base);
    QFont bold = base;
    bold.setWeight(QFont::Bold);
    const char* names[] = {"firstLabel", "userValue", "secondLabel", "hostValue"};
    for (int i = 0; i < 4; ++i) {
        auto* line = new QLabel(this);
        line->setObjectName(names[i]);
        line->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        line->setFont(i % 2 == 0 ? bold : base);
        line->setTextFormat(Qt::PlainText);
        line->setTextInteractionFlags(i % 2 == 1 ? Qt::TextSelectableByMouse
                                                 : Qt::NoTextInteraction);
        line->setFocusPolicy(Qt::NoFocus);
        lines_[static_cast<std::size_t>(i)] = line;
    }
    tokenLine_->setObjectName("tokenLabel");
    tokenLine_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    tokenLine_->setFont(base);
    tokenLine_->setTextFormat(Qt::PlainText);
    tokenLine_->setFocusPolicy(Qt::NoFocus);
    // The value takes the focus, so that a screen reader reads it as the result shows (Ctrl+C
    // copies it).
    lines_[UserValue]->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(lines_[UserValue]);
}

void ResultWidget::SetModel(const ResultViewModel* model) {
    model_ = model;
    // A note belongs to the value it was about: a new result starts without one.
    ClearNote();
    bar_->SetModel(model);
    Refresh();
}

void ResultWidget::Refresh() {
    if (model_ == nullptr) {
        return;
    }
    const QString first = ToQString(model_->FirstLabel());
    const QString second = ToQString(model_->SecondLabel());
    const QString user = ToQString(model_->UserValue());
    const QString host = ToQString(model_->HostValue());
    const QString token = ToQString(model_->TokenLabel());
    // Names are set only when they change: each change is announced.
    auto setName = [](QWidget* widget, const QString& name) {
        if (widget->accessibleName() != name) {
            widget->setAccessibleName(name);
        }
    };
    setName(this, token.isEmpty() ? Text(strings_, StringId::ResultViewName) : token);
    tokenLine_->setText(token);
    lines_[FirstLabel]->setText(first);
    // Grouped for reading off; Copy and Login take the value as it is.
    lines_[UserValue]->setText(GroupedDigits(user));
    setName(lines_[UserValue], first + ": " + GroupedDigits(user));
    if (lines_[UserValue]->accessibleDescription() != token) {
        lines_[UserValue]->setAccessibleDescription(token);
    }
    lines_[SecondLabel]->setText(second);
    lines_[HostValue]->setText(GroupedDigits(host));
    setName(lines_[HostValue], second + ": " + GroupedDigits(host));
    lines_[SecondLabel]->setVisible(model_->HasHostValue());
    lines_[HostValue]->setVisible(model_->HasHostValue());
    bar_->Refresh();
    Arrange();
}

void ResultWidget::RefreshCountdown() {
    bar_->Refresh();
}

void ResultWidget::ShowNote(const QString& text) {
    note_ = text;
    noteCountdown_.stop();
    noteTimer_.start();
    Announce(status_, note_);
}

void ResultWidget::ClearNote() {
    noteTimer_.stop();
    noteCountdown_.stop();
    if (!note_.isEmpty()) {
        note_.clear();
        Announce(status_, {});
    }
}

void ResultWidget::ShowCountdownNote(int seconds) {
    noteTimer_.stop();
    noteClearedAt_ = CurrentTime() + seconds;
    note_ = ToQString(strings_.Format(StringId::CopiedClearedIn, {std::to_string(seconds)}));
    noteCountdown_.start();
    Announce(status_, note_);
}

int ResultWidget::BarHeight() const {
    return fontMetrics().height() + 4;
}

QRect ResultWidget::TextArea() const {
    return {0, 0, width(), qMax(0, height() - BarHeight())};
}

void ResultWidget::Arrange() {
    const int h = fontMetrics().height();
    const int statusHeight = status_->fontMetrics().height() + 4;
    QRect area = TextArea();
    area.setBottom(area.bottom() - statusHeight);
    // The token's line and four lines of height h, 5 pixels apart, centred as a block, whether or
    // not all show.
    const int top = area.top() + (area.height() - 5 * h - 20) / 2;
    tokenLine_->setGeometry(0, top, width(), h);
    for (int i = 0; i < 4; ++i) {
        lines_[static_cast<std::size_t>(i)]->setGeometry(0, top + (i + 1) * (h + 5), width(), h);
    }
    status_->setGeometry(0, area.bottom() + 1, width(), statusHeight);
    bar_->setGeometry(0, height() - BarHeight(), width(), BarHeight());
}

void ResultWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Arrange();
}

void ResultWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect area = TextArea();
    if (watermark_.isNull() || area.isEmpty()) {
        return;
    }
    // 80% of the text area's smaller side.
    const double scale = area.height() < area.width() ? 0.8 * area.height() / watermark_.height()
                                                      : 0.8 * area.width() / watermark_.width();
    const QSize size(static_cast<int>(watermark_.width() * scale),
                     static_cast<int>(watermark_.height() * scale));
    QRect target(QPoint(0, 0), size);
    target.moveCenter(area.center());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, watermark_);
}

}  // namespace zentrova
