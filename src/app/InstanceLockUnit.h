#pragma once

// One copy of the program per data folder. The first start on a folder holds its lock file
// until it ends; a later start finds the lock held, calls the running copy, which brings its
// windows to the front, and ends without writing anything. A copy that ended without its close
// (killed, crashed) holds nothing: the next start takes its lock over.

#include <QLockFile>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QLocalServer;

class TInstanceLock
{
public:
    enum class TState : std::uint8_t
    {
        Held,          // this copy runs on the folder
        HeldElsewhere, // a live copy does
        Unavailable    // no lock could be taken (no folder, unwritable): run without one
    };

    // Creates Folder when it is missing and tries its lock once, without waiting. Needs no
    // application object.
    explicit TInstanceLock(const QString &Folder);
    TInstanceLock(const TInstanceLock &) = delete;
    TInstanceLock &operator=(const TInstanceLock &) = delete;

    TState State() const { return FState; }
    const QString &Folder() const { return FFolder; }
    // Why the state is Unavailable.
    const QString &Error() const { return FError; }

    // The running copy's server for Folder, the same whichever path names the folder.
    static QString ServerName(const QString &Folder);

private:
    QString FFolder;
    QLockFile FLock;
    TState FState = TState::Unavailable;
    QString FError;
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
    QLocalServer *FServer = nullptr;
    QString FError;
};

// In a later start: calls the copy that holds Folder; false when none answered (one still
// starting is not listening yet). Needs the application object.
bool CallRunningInstance(const QString &Folder);
