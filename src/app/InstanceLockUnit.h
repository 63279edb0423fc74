#pragma once

// One copy of the program per data folder. The first start on a folder holds the system's lock
// on its lock file, and listens for calls, until it ends; a later start finds it listening or
// the lock held, calls the running copy, which brings its windows to the front, and ends
// without writing anything. A copy that ended without its close (killed, crashed) holds
// nothing: the next start takes the folder over.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class TInstanceLock
{
public:
    enum class TState : std::uint8_t
    {
        Held,          // this copy runs on the folder
        HeldElsewhere, // a live copy does; it has been called if it listened
        Unavailable    // no lock could be taken (no folder, unwritable): run without one
    };

    // Creates Folder when it is missing and tries its lock once, without waiting. Needs no
    // application object.
    explicit TInstanceLock(const QString &Folder);
    ~TInstanceLock();
    TInstanceLock(const TInstanceLock &) = delete;
    TInstanceLock &operator=(const TInstanceLock &) = delete;

    TState State() const { return FState; }
    const QString &Folder() const { return FFolder; }
    // Why the state is Unavailable.
    const QString &Error() const { return FError; }

    // The full path of the running copy's socket for Folder: the same whichever path names the
    // folder, and whatever temporary folder the start was given.
    static QString ServerName(const QString &Folder);

private:
    friend class TInstanceListener;

    bool TakeLockFile();
    void Listen();

    QString FFolder;
    QString FLockPath;
    int FLockFile = -1;
    TState FState = TState::Unavailable;
    QString FError;
    QString FServerName;
    int FServer = -1;
    QString FServerError;
};

// In the copy that holds the lock: OnCall runs for each later start's call. Needs the
// application object.
class TInstanceListener : public QObject
{
public:
    TInstanceListener(const TInstanceLock &Lock, std::function<void()> OnCall);
    // Why nobody can call this copy; empty while it listens.
    const QString &Error() const { return FError; }

private:
    QString FError;
};
