// One running copy per user and desktop session. The first copy holds a lock file in the
// runtime folder and listens on a local socket whose name carries the user id; a later copy
// finds the lock taken, asks the first copy over the socket to restore its window, and ends.
//
// A lock left by a crashed copy is taken over (QLockFile detects a dead owner). Only the copy
// holding the lock removes and re-creates the socket. The first copy acts on nothing but the
// exact restore request. GUI thread only.
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace pomwix::app {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder`: where the lock and the socket live (the runtime folder); empty means
    // QStandardPaths' runtime location.
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this copy is the first (it now holds the lock and listens). False when another
    // copy runs; the restore request has then been sent, as far as the other copy could be
    // reached within a second.
    bool claim();

    QString lockPath() const;
    QString serverName() const;  // the full socket path
    // Why listening failed (the copy still runs alone); empty when it listens.
    QString listenError() const { return listenError_; }

    // The request a later copy sends.
    static QByteArray restoreRequest() { return QByteArrayLiteral("restore\n"); }

Q_SIGNALS:
    // A later copy asked this one to show itself.
    void restoreRequested();

private:
    void acceptConnections();
    bool sendRestore() const;

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
    QString listenError_;
};

}  // namespace pomwix::app
