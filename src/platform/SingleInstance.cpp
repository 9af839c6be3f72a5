#include "platform/SingleInstance.h"

#include "platform/Log.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace pelu::platform {

namespace {

using Clock = std::chrono::steady_clock;

// What a later start sends, and what the running instance answers once it has shown itself.
constexpr char showRequest[] = "show\n";
constexpr char shownAnswer[] = "shown\n";
constexpr qint64 longestRequest = 64;

int millisecondsUntil(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), lockPath_(QDir(folder).filePath("pelu.lock")),
      socketPath_(QDir(folder).filePath("pelu.instance")), lock_(lockPath_) {
    // Only a dead holder makes a lock stale, never its age: an instance runs for weeks.
    lock_.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (server_)
        server_->close();
}

QString SingleInstance::runtimeFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

SingleInstance::Claim SingleInstance::claim(std::chrono::milliseconds wait) {
    const Clock::time_point deadline = Clock::now() + wait;
    for (;;) {
        if (lock_.tryLock(0)) {
            if (!listen())
                qCWarning(logApp()).noquote()
                    << "cannot listen on " + socketPath_ + ": " + server_->errorString();
            return Claim::first;
        }
        if (lock_.error() != QLockFile::LockFailedError) {
            qCWarning(logApp()).noquote() << "cannot make the lock " + lockPath_;
            return Claim::unavailable;
        }
        if (askHolder(deadline))
            return Claim::handedOver;
        if (Clock::now() >= deadline)
            return Claim::unanswered;
        QThread::msleep(100);
    }
}

bool SingleInstance::askHolder(Clock::time_point deadline) {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(std::min(millisecondsUntil(deadline), 1000)))
        return false;
    socket.write(showRequest);
    if (!socket.waitForBytesWritten(millisecondsUntil(deadline)))
        return false;
    // The holder answers from its event loop, which may still be starting.
    while (!socket.canReadLine()) {
        // False once the holder hangs up (it is quitting) or the time is up.
        if (!socket.waitForReadyRead(millisecondsUntil(deadline)))
            return false;
    }
    return socket.readLine() == shownAnswer;
}

bool SingleInstance::listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Whoever holds the lock owns the socket's name: one left behind by a killed holder goes.
    QLocalServer::removeServer(socketPath_);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::serveConnection);
    return server_->listen(socketPath_);
}

void SingleInstance::serveConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > longestRequest)
                    socket->abort();
                return;
            }
            if (socket->readLine(longestRequest + 1) != showRequest) {
                socket->abort();
                return;
            }
            emit showRequested();
            socket->write(shownAnswer);
            socket->disconnectFromServer();
        });
    }
}

} // namespace pelu::platform
