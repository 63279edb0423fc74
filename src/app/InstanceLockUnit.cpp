#include "InstanceLockUnit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <utility>

TInstanceLock::TInstanceLock(const QString &Folder)
    : FFolder(Folder), FLock(Folder + QStringLiteral("/Tetravue.lock"))
{
    if (Folder.isEmpty()) {
        FError = QStringLiteral("no data folder");
        return;
    }
    if (!QDir().mkpath(Folder)) {
        FError = QStringLiteral("cannot create ") + Folder;
        return;
    }
    // A copy holds the folder however long it runs: only a lock whose owner has ended is stale.
    FLock.setStaleLockTime(0);
    if (FLock.tryLock(0)) {
        FState = TState::Held;
        return;
    }
    if (FLock.error() == QLockFile::LockFailedError) {
        // Qt removes a lock file only where it can take the system's lock on it, which a live
        // owner keeps. That frees what the owner's process number does not tell: a file cut
        // short by a kill while it was written, or a number a later process has taken.
        if (FLock.removeStaleLockFile() && FLock.tryLock(0))
            FState = TState::Held;
        else if (FLock.error() == QLockFile::LockFailedError)
            FState = TState::HeldElsewhere;
    }
    if (FState == TState::Unavailable)
        FError = QStringLiteral("cannot lock ") + Folder +
                 (FLock.error() == QLockFile::PermissionError ? QStringLiteral(": not writable")
                                                              : QString());
}

QString TInstanceLock::ServerName(const QString &Folder)
{
    const QFileInfo info(Folder);
    const QString path = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    return QStringLiteral("tetravue-") +
           QString::fromLatin1(
               QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

TInstanceListener::TInstanceListener(const TInstanceLock &Lock, std::function<void()> OnCall)
{
    if (Lock.State() != TInstanceLock::TState::Held) {
        FError = QStringLiteral("the data folder is not locked");
        return;
    }
    FServer = new QLocalServer(this);
    // Other users' programs may not call this one.
    FServer->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = TInstanceLock::ServerName(Lock.Folder());
    // What is left under the name came from a copy that ended without its close: the lock says
    // no other copy listens there.
    QLocalServer::removeServer(name);
    if (!FServer->listen(name)) {
        FError = QStringLiteral("cannot listen as ") + name + QStringLiteral(": ") + FServer->errorString();
        return;
    }
    // The connection is the call: there is nothing to read.
    connect(FServer, &QLocalServer::newConnection, this, [this, onCall = std::move(OnCall)] {
        while (QLocalSocket *socket = FServer->nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
            onCall();
        }
    });
}

bool CallRunningInstance(const QString &Folder)
{
    QLocalSocket socket;
    socket.connectToServer(TInstanceLock::ServerName(Folder));
    return socket.waitForConnected(1000);
}
