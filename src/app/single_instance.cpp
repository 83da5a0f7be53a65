#include "app/single_instance.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace pomwix::app {
namespace {

QString instanceName() {
    // The main window's class name of old, made safe for a file name, and the user id: the
    // runtime folder is per user already, but /tmp (its fallback) is not.
    return QStringLiteral("pomwix-DravikV8.0-%1").arg(static_cast<qulonglong>(::getuid()));
}

}  // namespace

SingleInstance::SingleInstance(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
    if (folder_.isEmpty()) folder_ = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder_.isEmpty()) folder_ = QDir::tempPath();
    QDir().mkpath(folder_);
}

SingleInstance::~SingleInstance() {
    if (server_ != nullptr) server_->close();  // removes the socket file
    if (lock_) lock_->unlock();
}

QString SingleInstance::lockPath() const { return QDir(folder_).filePath(instanceName() + QStringLiteral(".lock")); }

QString SingleInstance::serverName() const { return QDir(folder_).filePath(instanceName() + QStringLiteral(".sock")); }

bool SingleInstance::claim() {
    lock_ = std::make_unique<QLockFile>(lockPath());
    // A lock whose owner is gone is removed by tryLock; a live owner keeps it however old it is.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        lock_.reset();
        sendRestore();
        return false;
    }
    // We hold the lock: a socket left behind by a crashed copy is ours to replace.
    QLocalServer::removeServer(serverName());
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName())) {
        listenError_ = server_->errorString();
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    return true;
}

void SingleInstance::acceptConnections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() {
            // Only the exact request counts; anything else (or more) is dropped with the socket.
            const QByteArray expected = restoreRequest();
            if (socket->bytesAvailable() < expected.size()) return;
            const QByteArray got = socket->read(expected.size());
            socket->disconnectFromServer();
            if (got == expected) Q_EMIT restoreRequested();
        });
    }
}

bool SingleInstance::sendRestore() const {
    // The first copy may be starting and not listen yet: retry briefly. This copy has no window
    // and no event loop yet, so the blocking waits hold nothing up.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 1000) {
        QLocalSocket socket;
        socket.connectToServer(serverName());
        if (socket.waitForConnected(200)) {
            socket.write(restoreRequest());
            const bool written = socket.waitForBytesWritten(500);
            socket.disconnectFromServer();
            return written;
        }
        QThread::msleep(50);
    }
    return false;
}

}  // namespace pomwix::app
