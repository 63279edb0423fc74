#include "InstanceLockUnit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace {

QString SystemReason(int Error)
{
    return QString::fromLocal8Bit(std::strerror(Error));
}

// False when Path is too long for a socket's address.
bool SocketAddress(const QString &Path, sockaddr_un &Address)
{
    const QByteArray path = QFile::encodeName(Path);
    Address = {};
    Address.sun_family = AF_UNIX;
    if (path.size() >= qsizetype(sizeof Address.sun_path))
        return false;
    std::memcpy(Address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// The user's runtime folder where nobody else can put or remove a socket; else the system's
// temporary folder, not TMPDIR's: every start on a data folder must find the same socket.
QString SocketFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info = {};
    if (runtime.startsWith('/') && ::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return QFile::decodeName(runtime);
    return QStringLiteral("/tmp");
}

// Whether a copy of this user listens at Path. The connection is the call: there is nothing to
// send, and a copy that is busy takes it from its queue later.
bool CallCopyAt(const QString &Path)
{
    sockaddr_un address;
    if (!SocketAddress(Path, address))
        return false;
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    bool answered = ::connect(socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (answered) {
        // In the shared temporary folder another user may have taken the name.
        ucred peer = {};
        socklen_t size = sizeof peer;
        answered = ::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
    }
    ::close(socket);
    return answered;
}

} // namespace

TInstanceLock::TInstanceLock(const QString &Folder)
    : FFolder(Folder), FLockPath(Folder + QStringLiteral("/Tetravue.lock"))
{
    if (Folder.isEmpty()) {
        FError = QStringLiteral("no data folder");
        return;
    }
    if (!QDir().mkpath(Folder)) {
        FError = QStringLiteral("cannot create ") + Folder;
        return;
    }
    FServerName = ServerName(Folder);
    // A copy that listens holds the folder, even one whose lock file was removed under it. It
    // listens for as long as it holds the lock, so the lock covers the moments it does not.
    if (CallCopyAt(FServerName)) {
        FState = TState::HeldElsewhere;
        return;
    }
    if (!TakeLockFile())
        return;
    FState = TState::Held;
    // For whoever looks: nothing decides by the number, which is written only now.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(FLockFile, 0) == 0) {
        [[maybe_unused]] const auto written = ::write(FLockFile, pid.constData(), size_t(pid.size()));
    }
    Listen();
}

TInstanceLock::~TInstanceLock()
{
    if (FServer >= 0) {
        ::unlink(QFile::encodeName(FServerName).constData());
        ::close(FServer);
    }
    if (FLockFile >= 0) {
        // Removed while still locked: a start that opened it meanwhile sees, once it holds the
        // lock, that the name no longer leads to it.
        ::unlink(QFile::encodeName(FLockPath).constData());
        ::close(FLockFile);
    }
}

bool TInstanceLock::TakeLockFile()
{
    const QByteArray path = QFile::encodeName(FLockPath);
    const auto fail = [this](int error) {
        FError = QStringLiteral("cannot lock ") + FFolder + QStringLiteral(": ") +
                 (error == EACCES || error == EPERM || error == EROFS ? QStringLiteral("not writable")
                                                                      : SystemReason(error));
        return false;
    };
    for (;;) {
        // The file stays in place while its copy runs: a start takes the lock on the very file
        // its owner has, never on a new one beside it.
        const int file = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (file < 0)
            return fail(errno);
        if (::flock(file, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(file);
            if (error != EWOULDBLOCK)
                return fail(error);
            FState = TState::HeldElsewhere;
            return false;
        }
        struct stat locked = {};
        struct stat named = {};
        if (::fstat(file, &locked) == 0 && ::stat(path.constData(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            FLockFile = file;
            return true;
        }
        // Its copy removed it at its close after we opened it: the name is free for a new file.
        ::close(file);
    }
}

void TInstanceLock::Listen()
{
    const QByteArray name = QFile::encodeName(FServerName);
    sockaddr_un address;
    int error = ENAMETOOLONG;
    if (SocketAddress(FServerName, address)) {
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // What is left under the name came from a copy that ended without its close: none
        // answered, and the lock is ours.
        ::unlink(name.constData());
        // Other users' programs may not call this copy; nobody can before listen().
        if (server >= 0 && ::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0 &&
            ::chmod(name.constData(), S_IRUSR | S_IWUSR) == 0 && ::listen(server, SOMAXCONN) == 0) {
            FServer = server;
            return;
        }
        error = errno;
        if (server >= 0)
            ::close(server);
    }
    FServerError = QStringLiteral("cannot listen as ") + FServerName + QStringLiteral(": ") + SystemReason(error);
}

QString TInstanceLock::ServerName(const QString &Folder)
{
    const QFileInfo info(Folder);
    const QString path = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    return SocketFolder() + QStringLiteral("/tetravue-") +
           QString::fromLatin1(
               QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
}

TInstanceListener::TInstanceListener(const TInstanceLock &Lock, std::function<void()> OnCall)
{
    if (Lock.State() != TInstanceLock::TState::Held) {
        FError = QStringLiteral("the data folder is not locked");
        return;
    }
    if (Lock.FServer < 0) {
        FError = Lock.FServerError;
        return;
    }
    const int server = Lock.FServer;
    auto *notifier = new QSocketNotifier(server, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [server, onCall = std::move(OnCall)] {
        while (true) {
            const int call = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (call < 0)
                return;
            ::close(call);
            onCall();
        }
    });
}
