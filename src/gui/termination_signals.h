#pragma once
// SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C in the starting terminal) close the
// program the way its window's close does, so that an unlocked store is written back: open
// modal dialogs are closed first, then the main window.
#include <QObject>
#include <QSocketNotifier>
#include <QWidget>

namespace zentrova {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // window: the main window, or null until it exists (a signal before then closes it once the
    // event loop runs).
    explicit TerminationSignals(QWidget* window = nullptr);
    void SetWindow(QWidget* window) { window_ = window; }
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void CloseProgram();

    QWidget* window_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zentrova
