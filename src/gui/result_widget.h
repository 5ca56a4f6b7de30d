#pragma once
// The result view: the token's label, two labels (bold) and the user and host values, centred, over
// the OEM watermark; how long the values hold (or a short note) and the countdown bar at the
// bottom. The second label and the host value show only when there is a host value; the lines keep
// the places they have when all show.
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>
#include <array>

#include "app/result_view.h"
#include "app/strings.h"

namespace zentrova {

// The one countdown: a light grey bar, filled from the left in blue as the seconds pass, saying
// what it counts with its unit ("This value holds for 12 s", "Back to the list in 55 s"). As a
// progress bar its value is the remaining seconds of the view; its name is its text.
class CountdownBar : public QProgressBar {
    Q_OBJECT

public:
    CountdownBar(const StringTable& strings, QWidget* parent = nullptr);
    void SetModel(const ResultViewModel* model);
    void Refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    const StringTable& strings_;
    const ResultViewModel* model_ = nullptr;
};

class ResultWidget : public QWidget {
    Q_OBJECT

public:
    enum Line { FirstLabel = 0, UserValue = 1, SecondLabel = 2, HostValue = 3 };

    ResultWidget(const StringTable& strings, QImage watermark, QWidget* parent = nullptr);

    // The model lives in the MainController for the whole run.
    void SetModel(const ResultViewModel* model);
    // Takes the model's texts and countdown again (after a new result or a tick).
    void Refresh();
    void RefreshCountdown();

    const QLabel* LineLabel(Line line) const { return lines_[line]; }
    // The user value: where the focus goes when a result shows.
    QLabel* ValueLine() const { return lines_[UserValue]; }
    const QLabel* TokenLine() const { return tokenLine_; }
    // A note for a few seconds ("Copied; cleared in 30 s"), announced; hidden otherwise.
    const QLabel* StatusLine() const { return status_; }
    void ShowNote(const QString& text);
    // "Copied; cleared in 30 s", counting down to the clearing (announced once, when it shows).
    void ShowCountdownNote(int seconds);
    // Takes the note away at once (a new result, the lock).
    void ClearNote();
    const CountdownBar* Countdown() const { return bar_; }
    int BarHeight() const;
    QRect TextArea() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Arrange();

    const StringTable& strings_;
    QImage watermark_;
    const ResultViewModel* model_ = nullptr;

    std::array<QLabel*, 4> lines_{};
    QLabel* tokenLine_;
    QLabel* status_;
    QString note_;
    QTimer noteTimer_;
    QTimer noteCountdown_;
    int64_t noteClearedAt_ = 0;  // CurrentTime at which the counted-down copy leaves
    CountdownBar* bar_;
};

}  // namespace zentrova
