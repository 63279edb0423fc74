// The start-up benchmark's probe, loaded into the program under test with LD_PRELOAD, so that
// the application and the floor program are observed by the very same code from outside their
// own sources. It writes one line per event to the file descriptor in STARTUP_PROBE_FD, each
// with the CLOCK_MONOTONIC time and the CPU time the main thread has used so far, both in
// nanoseconds (every event comes on the main thread):
//
//   app <ns>      the application object is being made
//   expose <ns>   the first window shown is first exposed
//   load <ns>     a web view's first load has ended well (one line per web view);
//                 "load-stopped" when it ended otherwise: it failed or was cancelled
//
// The web engine's own processes must not load it: it removes itself from their environment.

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWebEngineView>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

int gOut = -1;

void Emit(const char *what)
{
    if (gOut < 0)
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    char line[96];
    const int length =
        std::snprintf(line, sizeof(line), "%s %lld %lld\n", what,
                      static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                      static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
    [[maybe_unused]] const auto written = ::write(gOut, line, size_t(length));
}

class TProbe : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (auto *widget = qobject_cast<QWidget *>(watched);
                widget && widget->isWindow() && !FFirstWindow)
                FFirstWindow = widget;
            [[fallthrough]];
        case QEvent::Polish:
            if (auto *view = qobject_cast<QWebEngineView *>(watched);
                view && !FViews.contains(view))
                Watch(view);
            break;
        case QEvent::Expose:
            if (!FExposed && FFirstWindow && watched == FFirstWindow->windowHandle() &&
                static_cast<QWindow *>(watched)->isExposed()) {
                FExposed = true;
                Emit("expose");
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // The view's signal: connecting to it makes no page.
    void Watch(QWebEngineView *view)
    {
        FViews.append(view);
        // The first load only.
        connect(
            view, &QWebEngineView::loadFinished, this,
            [](bool ok) { Emit(ok ? "load" : "load-stopped"); }, Qt::SingleShotConnection);
    }

    QPointer<QWidget> FFirstWindow;
    QList<QPointer<QWebEngineView>> FViews;
    bool FExposed = false;
};

void StartProbe()
{
    if (gOut < 0)
        return;
    Emit("app");
    QCoreApplication::instance()->installEventFilter(new TProbe(QCoreApplication::instance()));
}

// Runs when the library is loaded, before the program's main.
struct TLoad
{
    TLoad()
    {
        ::unsetenv("LD_PRELOAD");
        if (const char *fd = std::getenv("STARTUP_PROBE_FD")) {
            gOut = std::atoi(fd);
            ::fcntl(gOut, F_SETFD, FD_CLOEXEC);
        }
        ::unsetenv("STARTUP_PROBE_FD");
    }
} gLoad;

} // namespace

Q_COREAPP_STARTUP_FUNCTION(StartProbe)
