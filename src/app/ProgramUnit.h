#pragma once

// The program: its page server and its three windows, made in their fixed order and ended in
// the orderly way whether the main window was closed or the process was asked to stop.

#include "PageServer.h"

#include <QObject>
#include <QStringList>

#include <csignal>
#include <iterator>

class QSocketNotifier;

class TProgram
{
public:
    TProgram();
    ~TProgram();
    TProgram(const TProgram &) = delete;
    TProgram &operator=(const TProgram &) = delete;

    // Starts the page server, makes and shows the main window, and has the video window and
    // the colour dialog made, in this order, once its first frame is drawn. Needs the
    // application object.
    void Start();
    // After the event loop: ends running searches, frees the windows (the main window first,
    // which saves the options once more) and stops the page server. Never waits on a page or
    // a search.
    void Stop();
    // Once stopped: why the close or the main window's last writes could not save everything
    // (TMainForm::Unsaved); empty when they could.
    const QStringList &Unsaved() const { return FUnsaved; }

    TPageServer &Server() { return FServer; }

    // What a later start on the same data folder asks of the running copy: its shown windows
    // come to the front, minimized ones shown again, the main window active.
    static void BringToFront();

private:
    TPageServer FServer;
    bool FStarted = false;
    QStringList FUnsaved;
};

// Turns SIGTERM, SIGINT and SIGHUP into a close of the main window, the path a user's close
// takes, so the desktop, the options and the history are saved before the program ends. A
// request that holds the main thread then ends at once (AbortHTTPRequests), and so does every
// later one. A signal ignored when it is made stays ignored; each gets back, when it goes, what
// it had before.
class TTerminationWatcher : public QObject
{
public:
    static constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

    TTerminationWatcher();
    ~TTerminationWatcher() override;

private:
    void Terminate();
    QSocketNotifier *FNotifier = nullptr;
    struct sigaction FPrevious[std::size(Signals)] = {};
};

// The program entry: returns when the event loop has ended, with status 1 when the close could
// not save everything, which it then also tells on standard error.
int ProgramMain(int argc, char **argv);
