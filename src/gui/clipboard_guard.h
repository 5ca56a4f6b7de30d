#pragma once
// Copy for secrets: the value goes to the clipboard marked as secret for clipboard managers
// ("x-kde-passwordManagerHint" = "secret", so that they neither keep nor show it), and is cleared
// after a delay when the clipboard still holds it. A later copy restarts the delay.
#include <QObject>
#include <QString>
#include <QTimer>

namespace zentrova {

class ClipboardGuard : public QObject {
    Q_OBJECT

public:
    explicit ClipboardGuard(QObject* parent = nullptr);
    // Clears what is left of ours at the end of the run.
    ~ClipboardGuard() override;

    // clearAfterSeconds 0: never cleared.
    void Copy(const QString& value, int clearAfterSeconds);
    // Clears the clipboard when it still holds the copied value.
    void ClearIfStillOurs();

    const QTimer& Timer() const { return timer_; }

private:
    QString value_;
    QTimer timer_;
};

}  // namespace zentrova
