/*
 * Claim takes a non-blocking exclusive flock on the lock file. When it gets the lock, it replaces
 * any stale socket and starts listening. ActivateRunningInstance, used by a later copy, connects,
 * sends "activate\n" and waits for "ok\n", retrying every 50 ms until its deadline.
 * OnNewConnection answers each request by emitting activationRequested and then writing the
 * answer. The descriptor stays open in lockFd_ until destruction, because closing it releases the
 * lock.
 */
#include "gui/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>

namespace zentrova {
namespace {

constexpr char kRequest[] = "activate\n";
constexpr char kAnswer[] = "ok\n";

}  // namespace

SingleInstance::SingleInstance(QString directory, QObject* parent)
    : QObject(parent), directory_(std::move(directory)) {
    if (directory_.isEmpty()) {
        // If no runtime location is found, directory_ stays empty, and Claim then skips the check.
        directory_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    }
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
}

SingleInstance::~SingleInstance() {
    server_.close();
    if (lockFd_ >= 0) {
        ::close(lockFd_);  // releases the lock
    }
}

QString SingleInstance::SocketPath() const {
    return QDir(directory_).filePath("zentrova.socket");
}

QString SingleInstance::LockPath() const {
    return QDir(directory_).filePath("zentrova.lock");
}

bool SingleInstance::Claim() {
    if (directory_.isEmpty()) {
        return true;
    }
    const QByteArray lockFile = QFile::encodeName(LockPath());
    const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A lock file that cannot be opened does not stop the program: it runs as the first copy,
        // without a server.
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means another copy holds the lock, which gives false; any other flock
        // failure gives true, as an unusable directory does.
        const bool taken = errno == EWOULDBLOCK;
        ::close(fd);
        return !taken;
    }
    lockFd_ = fd;
    // A socket file left by a copy that died is ours to replace: we hold the lock.
    QLocalServer::removeServer(SocketPath());
    // UserAccessOption limits connections to the same user.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(SocketPath());
    return true;
}

bool SingleInstance::ActivateRunningInstance(int timeoutMs) {
    // Each attempt uses a fresh socket. Every wait gets the deadline's remaining time, clamped to
    // at least 1 ms so that a nearly expired deadline never turns into an unlimited wait.
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(qMax(1, static_cast<int>(deadline.remainingTime())))) {
            socket.write(kRequest);
            socket.waitForBytesWritten(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
            while (!socket.canReadLine() && socket.waitForReadyRead(static_cast<int>(
                                                qMax<qint64>(1, deadline.remainingTime())))) {
            }
            // Anything other than exactly "ok\n" counts as no answer, and the loop tries again.
            if (socket.readLine() == kAnswer) {
                return true;
            }
        }
        // The first copy holds the lock but does not listen yet.
        QThread::msleep(50);
    }
    return false;
}

void SingleInstance::OnNewConnection() {
    // Takes every pending connection at once; each socket deletes itself after it disconnects.
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A request may arrive in pieces, so the handler waits for a whole line; more than 64
            // bytes without a newline is far longer than "activate\n".
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64) {
                    socket->abort();  // not one of ours
                }
                return;
            }
            if (socket->readLine() == kRequest) {
                emit activationRequested();
                socket->write(kAnswer);
                socket->flush();
            }
            // Every line, whether it matches or not, ends the connection after one exchange.
            socket->disconnectFromServer();
        });
    }
}

}  // namespace zentrova
