#include "ProgramUnit.h"

#include "ColorDialogFormUnit.h"
#include "CommonUnit.h"
#include "FontConfiguration.h"
#include "Globals.h"
#include "HttpAccess.h"
#include "ImageListUnit.h"
#include "InstanceLockUnit.h"
#include "MainFormUnit.h"
#include "MainThread.h"
#include "VideoSearch.h"
#include "WebBrowser.h"
#include "YoutubeVideoFormUnit.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    // A load may hold the main thread in a request, away from the event loop that reads the
    // byte below: that request ends at once, and no later one waits.
    AbortHTTPRequests();
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(gSignalPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TProgram::TProgram() = default;

TProgram::~TProgram()
{
    Stop();
}

void TProgram::Start()
{
    IsClosing = false;
    ResetSynchronizeCalls();

    // The pages come from our own server; the players are made later, on first activation.
    const bool serving = FServer.Start();
    PlayerPageURL = FServer.Url(QStringLiteral("/tetravue/Youtube_v5.html")).toString();
    MapPageURLJp = FServer.Url(QStringLiteral("/tetravue/GoogleMaps_v4_jp.html")).toString();
    MapPageURLEn = FServer.Url(QStringLiteral("/tetravue/GoogleMaps_v4_en.html")).toString();

    MainForm = new TMainForm();
    MainForm->FormCreate();
    if (!serving)
        LogError(QStringLiteral("ProgramMain"), QStringLiteral("cannot serve the player and map pages on 127.0.0.1"));
    // The video window and the colour dialog are hidden at start: they are made, in their
    // order, once the main window is on screen and before its first activation shows the
    // video window.
    MainForm->SetOnFirstFrame([] {
        YoutubeVideoForm = new TYoutubeVideoForm();
        // Closing the main window ends the program; the video window never does.
        YoutubeVideoForm->setAttribute(Qt::WA_QuitOnClose, false);
        ColorDialogForm = new TColorDialogForm();
    });
    FStarted = true;
    MainForm->show();
}

void TProgram::Stop()
{
    if (!FStarted)
        return;
    FStarted = false;
    // Nothing may wait on the ended event loop: searches stop handing over, page events are
    // dropped, and the main window is destroyed while the video window still exists.
    TVideoSearch::CancelAll();
    ReleaseSynchronizeCalls();
    if (MainForm != nullptr) {
        // Its last writes before it goes, so that it can still tell what they could not save.
        MainForm->FormDestroy();
        FUnsaved = MainForm->Unsaved();
    }
    delete MainForm;
    MainForm = nullptr;
    delete YoutubeVideoForm;
    YoutubeVideoForm = nullptr;
    delete ColorDialogForm;
    ColorDialogForm = nullptr;
    FServer.Stop();
    TVideoSearch::WaitForAll();
}

void TProgram::BringToFront()
{
    if (IsClosing)
        return;
    // The main window last, so that it ends up active.
    for (QWidget *window : {static_cast<QWidget *>(YoutubeVideoForm), static_cast<QWidget *>(MainForm)}) {
        // A window not shown yet (the video window before the first activation) stays hidden.
        if (window == nullptr || !window->isVisible())
            continue;
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
    }
}

TTerminationWatcher::TTerminationWatcher()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0)
        return;
    FNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationWatcher::Terminate);
    struct sigaction action = {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(Signals); ++i) {
        ::sigaction(Signals[i], nullptr, &FPrevious[i]);
        // A signal ignored when we came (SIGHUP under nohup, SIGINT in a shell's background
        // job) was meant to leave the program running.
        if (FPrevious[i].sa_handler != SIG_IGN)
            ::sigaction(Signals[i], &action, nullptr);
    }
}

TTerminationWatcher::~TTerminationWatcher()
{
    if (FNotifier != nullptr) {
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            ::sigaction(Signals[i], &FPrevious[i], nullptr);
    }
    if (gSignalPipe[0] >= 0) {
        ::close(gSignalPipe[0]);
        ::close(gSignalPipe[1]);
        gSignalPipe[0] = gSignalPipe[1] = -1;
    }
}

void TTerminationWatcher::Terminate()
{
    char byte = 0;
    [[maybe_unused]] const auto read = ::read(gSignalPipe[0], &byte, 1);
    if (MainForm != nullptr) {
        // Saves as a user's close does; nobody is there to answer a message box.
        MainForm->SetClosingUnattended(true);
        MainForm->close();
    }
    QCoreApplication::quit();
}

int ProgramMain(int argc, char **argv)
{
    // One copy per data folder. A later start has called the running copy in taking the lock,
    // before it starts or writes anything of its own.
    const TInstanceLock instance(AppSupportFolder());
    if (instance.State() == TInstanceLock::TState::HeldElsewhere)
        return 0;
    // Fontconfig reads its configuration files, the longest single step before the main window
    // can lay out any text, on a thread of its own while the application object is made.
    // Nothing may ask fontconfig for anything before the join below: this thread replaces
    // whatever configuration it finds.
    std::jthread fontConfig(StartFontConfiguration);
    RegisterGateScheme();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tetravue"));
    TTerminationWatcher watcher;
    // The web engine starts when the first page is made, after the main window's first frame.
    StartWebEngineHelpersApart(QCoreApplication::applicationDirPath() +
                               QStringLiteral("/tetravue-webengine"));
    int result = 0;
    {
        TProgram program;
        TImageList::ReadAhead();
        // Qt's font database would read the configuration a second time if it came first.
        fontConfig.join();
        program.Start();
        // The lock has listened since it was taken: calls made before now wait in its queue.
        const TInstanceListener listener(instance, &TProgram::BringToFront);
        // Without the lock the program runs as it always has: later starts are not turned away.
        if (!instance.Error().isEmpty())
            LogError(QStringLiteral("ProgramMain"), instance.Error());
        else if (!listener.Error().isEmpty())
            LogError(QStringLiteral("ProgramMain"), listener.Error());
        result = QApplication::exec();
        program.Stop();
        // The log alone would leave whoever ended the program, a signal's sender too, believing
        // that everything was saved.
        for (const QString &reason : program.Unsaved())
            std::fprintf(stderr, "Tetravue: not saved at close: %s\n", reason.toLocal8Bit().constData());
        if (!program.Unsaved().isEmpty())
            result = EXIT_FAILURE;
    }
    return result;
}
