#pragma once
// One running copy per user. The first copy holds an advisory lock on "zentrova.lock" in the
// user's runtime directory ($XDG_RUNTIME_DIR, private to the user) for its whole run and listens on
// the local socket "zentrova.socket" beside it. A later copy finds the lock taken, asks the first
// through the socket to raise and activate its window, and ends. The kernel drops the lock when a
// copy dies, so a crashed copy never blocks the next start.
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace zentrova {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // directory: where the lock and the socket live; empty for the user's runtime directory.
    explicit SingleInstance(QString directory = {}, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the first copy: it now holds the lock and listens for requests.
    // A directory where no lock can be taken at all counts as first copy (without the check).
    bool Claim();

    // From a later copy: asks the running copy to activate its window and waits for its answer
    // (trying again while the first copy is still starting). False when no copy answered.
    bool ActivateRunningInstance(int timeoutMs = 3000);

    QString SocketPath() const;
    QString LockPath() const;

signals:
    // A later copy asked for the window.
    void activationRequested();

private:
    void OnNewConnection();

    QString directory_;
    int lockFd_ = -1;
    QLocalServer server_;
};

}  // namespace zentrova
