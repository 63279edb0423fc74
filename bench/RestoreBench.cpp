// A start that restores four players, with the video site's stand-in answering 100 ms late (as
// over a real network) and 5 s late (a slow site): the time from the main window's first
// activation to the fourth player showing "Playing", the information requests and thumbnails
// the site receives meanwhile, and the loads that reach each page's player (each one starts the
// video over).
//
// The reference is a bare floor program in the same run: the four player pages in web views of
// the same size, each video's information and thumbnail fetched once, one after another, when
// the first page is ready, and each page sent its video as soon as it is ready. "ratio" is the
// restore's time over the floor's. Each iteration starts both afresh in child processes on
// fresh support folders.
//
// A restore in which some player never shows "Playing" (a stale state) counts as a run of the
// time-out in the benchmark's time and in "stale_runs"; "restore_ms", "floor_ms" and "ratio"
// are of the other runs.
//
// The second benchmark sends SIGTERM to the restoring program while a load waits on the 5 s
// site, and measures the time to the program's orderly end ("closed_ms": saved, windows freed)
// and to the process's end ("exit_ms", which adds the stand-ins' and the web engine's end); its
// reference is the same program sent SIGTERM at rest, once its four players play.

#include "BenchSupport.h"
#include "CommonUnit.h"
#include "FakeVideoSite.h"
#include "Globals.h"
#include "HttpAccess.h"
#include "MainFormUnit.h"
#include "MessageBus.h"
#include "OptionsUnit.h"
#include "PageServer.h"
#include "PlayerApiStub.h"
#include "ProgramUnit.h"
#include "RequestRedirector.h"
#include "SimpleGateUnit.h"
#include "VideoInfo.h"
#include "WebBenchSupport.h"
#include "WebBrowser.h"
#include "YoutubeCtrlUnit.h"
#include "YoutubeVideoFormUnit.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// The site's latency of a program at rest, the termination's reference.
constexpr std::chrono::milliseconds kRestLatency(100);

// How long a restore may take before a player counts as stale.
int PlayingTimeoutMs(std::chrono::milliseconds Latency)
{
    return int(std::max<qint64>(60000, 60 * Latency.count()));
}

const QStringList kIds = [] {
    QStringList ids;
    for (const char *id : bench::kRestoredIds)
        ids.append(QString::fromLatin1(id));
    return ids;
}();

using bench::RunUntil;

double MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

bool AllPlaying()
{
    for (int n = 1; n <= 4; ++n) {
        if (MainForm == nullptr || MainForm->Player(n) == nullptr ||
            MainForm->Player(n)->PlayerState() != psPlaying)
            return false;
    }
    return true;
}

// The loads that reached the embedded player of each page: the stand-in player records them.
std::array<int, 4> LoadsPerPlayer()
{
    std::array<int, 4> loads{};
    TWebEngineBrowser *views[] = {YoutubeVideoForm->WebBrowser1, YoutubeVideoForm->WebBrowser2,
                                  YoutubeVideoForm->WebBrowser3, YoutubeVideoForm->WebBrowser4};
    int answered = 0;
    for (std::size_t i = 0; i < loads.size(); ++i) {
        views[i]->page()->runJavaScript(
            QStringLiteral("YTStub.calls.filter(c => c.startsWith('loadVideoById(')).length"),
            [&loads, &answered, i](const QVariant &count) {
                loads[i] = count.toInt();
                ++answered;
            });
    }
    RunUntil([&] { return answered == int(loads.size()); }, 5000);
    return loads;
}

struct TProgramRun
{
    std::optional<double> Ms; // from the first activation to the fourth "Playing"
    std::array<int, 4> Loads{};
};

// The program as ProgramMain runs it, on a support folder whose options name the four videos.
// Ms is empty when some player never showed "Playing".
TProgramRun RunProgram(int TimeoutMs)
{
    std::optional<Clock::time_point> activated;
    const int spy =
        TMessageManager::DefaultManager().SubscribeToMessage([&](const QString &message) {
            if (!activated && message == QLatin1String("OnShown"))
                activated = Clock::now();
        });
    TProgramRun run;
    {
        TProgram program;
        program.Start();
        if (RunUntil(AllPlaying, TimeoutMs) && activated)
            run.Ms = MsBetween(*activated, Clock::now());
        RunUntil([] { return false; }, 2000); // the start-up burst's last loads
        run.Loads = LoadsPerPlayer();
        MainForm->close();
        program.Stop();
    }
    TMessageManager::DefaultManager().Unsubscribe(spy);
    return run;
}

// The program as ProgramMain runs it, ended by a SIGTERM from the parent: "signal <pid>" goes
// to the parent once a load waits on the site (Waiting), or else once the four players play;
// "closed <ns>" once the program has closed and freed its windows, on the steady clock, which
// is the parent's as well (CLOCK_MONOTONIC). The stand-ins' and the web engine's end follow.
void RunTerminated(bool Waiting, TFakeVideoSite &Site, std::jthread &Announcer)
{
    const auto announce = [] {
        std::printf("signal %d\n", int(::getpid()));
        std::fflush(stdout);
    };
    TTerminationWatcher watcher;
    TProgram program;
    QTimer atRest;
    if (Waiting) {
        Announcer = std::jthread([&Site, announce] {
            if (Site.WaitForInfoRequests(1))
                announce();
        });
    } else {
        QObject::connect(&atRest, &QTimer::timeout, [&atRest, announce] {
            if (AllPlaying()) {
                atRest.stop();
                announce();
            }
        });
        atRest.start(2);
    }
    program.Start();
    QApplication::exec();
    program.Stop();
    std::printf("closed %lld\n", static_cast<long long>(Clock::now().time_since_epoch().count()));
    std::fflush(stdout);
}

// One page of the floor: loads its video once its player is ready.
class TFloorPlayer : public TPageReceiver
{
public:
    void PlayerReady()
    {
        if (OnReady)
            OnReady();
    }
    void PlayerStateChanged(std::int32_t State)
    {
        if (State == 1 && !PlayingAt)
            PlayingAt = Clock::now();
    }
    const TPageMethods &PageMethods() const override
    {
        static const TPageMethods methods{
            PageMethod(QStringLiteral("PlayerReady"), &TFloorPlayer::PlayerReady),
            PageMethod(QStringLiteral("PlayerStateChanged"), &TFloorPlayer::PlayerStateChanged),
        };
        return methods;
    }

    std::function<void()> OnReady;
    std::optional<Clock::time_point> PlayingAt;
};

std::optional<double> RunFloor(int TimeoutMs)
{
    TPageServer pages;
    if (!pages.Start())
        return std::nullopt;
    // The connection options, as the program reads them.
    const std::unique_ptr<TOptions> options(
        Options = new TOptions(nullptr, nullptr, nullptr, nullptr, nullptr));
    struct TPage
    {
        TFloorPlayer Player;
        TWebEngineBrowser Browser;
        std::unique_ptr<TSimpleGate> Gate;
    };
    std::array<std::unique_ptr<TPage>, 4> views;
    for (auto &view : views) {
        view = std::make_unique<TPage>();
        view->Browser.resize(640, 360);
        view->Browser.show();
    }
    bool fetched = false;
    const Clock::time_point start = Clock::now();
    for (std::size_t i = 0; i < views.size(); ++i) {
        TPage &view = *views[i];
        view.Gate =
            std::make_unique<TSimpleGate>(&view.Player, &view.Browser, GateScheme, int(i) + 1);
        view.Player.OnReady = [&view, &fetched, id = kIds[i]] {
            if (!fetched) {
                fetched = true;
                for (const QString &each : kIds) {
                    TVideoRec rec;
                    rec.ID = each;
                    GetVideoInfo(&rec);
                }
            }
            view.Gate->CallScript(LoadVideoScript(id, 50, QualityForHeight(view.Browser.Height())));
        };
        view.Browser.Navigate(
            view.Gate->PageURL(pages.Url(QStringLiteral("/tetravue/Youtube_v5.html")).toString()));
    }
    std::optional<double> ms;
    if (RunUntil(
            [&] {
                for (const auto &view : views) {
                    if (!view->Player.PlayingAt)
                        return false;
                }
                return true;
            },
            TimeoutMs))
        ms = MsBetween(start, Clock::now());
    for (auto &view : views)
        view->Gate.reset();
    for (auto &view : views)
        view.reset(); // the pages go before the application object
    Options = nullptr;
    return ms;
}

// The restore ("program") and the floor ("floor") print "milliseconds info-requests thumbnails
// loads-of-player-1 .. loads-of-player-4"; milliseconds are -1 when some player never showed
// "Playing". "terminate-waiting" and "terminate-rest" print "signal <pid>" and wait for it.
int RunChild(const std::string &mode, std::chrono::milliseconds latency, int argc, char **argv)
{
    RegisterGateScheme();
    QApplication app(argc, argv);
    // The program sets its folders itself (TMainForm) and loads libcurl on its first request.
    // The floor, a bare program, has its folders and libcurl before it starts its clock.
    if (mode == "floor") {
        InitAppPaths();
        InitHTTPAccess();
    }
    TRequestRedirector redirector;
    TPlayerApiStub playerApi(redirector);
    std::jthread announcer; // joined after the site has ended its wait
    TFakeVideoSite site;
    for (const QString &id : kIds)
        site.AddVideo(id, QStringLiteral("Video ") + id);
    site.SetLatency(latency);
    if (mode == "terminate-waiting" || mode == "terminate-rest") {
        RunTerminated(mode == "terminate-waiting", site, announcer);
        return 0;
    }
    const int timeout = PlayingTimeoutMs(latency);
    TProgramRun run;
    if (mode == "program")
        run = RunProgram(timeout);
    else
        run.Ms = RunFloor(timeout);
    const QStringList info = site.InfoRequests();
    std::printf("%f %d %d %d %d %d %d\n", run.Ms.value_or(-1), int(info.size()),
                int(site.ThumbnailRequests().size()), run.Loads[0], run.Loads[1], run.Loads[2],
                run.Loads[3]);
    return 0;
}

std::string gSelf;

// A child on a fresh support folder whose options restore the four players; Output reads what
// it prints.
struct TChild
{
    QTemporaryDir Home;
    FILE *Output = nullptr;

    TChild(const char *mode, std::chrono::milliseconds latency)
    {
        if (!Home.isValid() || !bench::WriteRestoringOptions(Home.path().toStdString()))
            return;
        const std::string command = "XDG_DATA_HOME='" + Home.path().toStdString() + "' '" + gSelf +
                                    "' --restore-child " + mode + " " +
                                    std::to_string(latency.count());
        Output = popen(command.c_str(), "r");
    }
    // Waits for the child's end; false when it failed.
    bool End() { return Output != nullptr && pclose(std::exchange(Output, nullptr)) == 0; }
    ~TChild() { End(); }
};

struct TChildResult
{
    double Ms = -1;
    int Info = 0;
    int Thumbnails = 0;
    std::array<int, 4> Loads{};
};

std::optional<TChildResult> Child(const char *mode, std::chrono::milliseconds latency)
{
    TChild child(mode, latency);
    if (child.Output == nullptr)
        return std::nullopt;
    TChildResult result;
    const int read = std::fscanf(child.Output, "%lf %d %d %d %d %d %d", &result.Ms, &result.Info,
                                 &result.Thumbnails, &result.Loads[0], &result.Loads[1],
                                 &result.Loads[2], &result.Loads[3]);
    if (!child.End() || read != 7)
        return std::nullopt;
    return result;
}

void RestoreOfFourPlayers(benchmark::State &state)
{
    const std::chrono::milliseconds latency(state.range(0));
    double program = 0;
    double floor = 0;
    int timed = 0;
    int stale = 0;
    double info = 0;
    double thumbnails = 0;
    double loads = 0;
    int mostLoads = 0;
    for (auto _ : state) {
        const std::optional<TChildResult> ours = Child("program", latency);
        const std::optional<TChildResult> bare = Child("floor", latency);
        if (!ours || !bare || bare->Ms < 0) {
            state.SkipWithError("a child process failed");
            return;
        }
        info += ours->Info;
        thumbnails += ours->Thumbnails;
        for (const int each : ours->Loads) {
            loads += each;
            mostLoads = std::max(mostLoads, each);
        }
        if (ours->Ms < 0) {
            // A player stayed on a stale state: the iteration has no time of its own.
            ++stale;
            state.SetIterationTime(PlayingTimeoutMs(latency) / 1000.0);
            continue;
        }
        ++timed;
        program += ours->Ms;
        floor += bare->Ms;
        state.SetIterationTime(ours->Ms / 1000.0);
    }
    const double runs = double(state.iterations());
    state.counters["restore_ms"] = timed > 0 ? program / timed : 0;
    state.counters["floor_ms"] = timed > 0 ? floor / timed : 0;
    state.counters["ratio"] = floor > 0 ? program / floor : 0;
    state.counters["stale_runs"] = stale;
    state.counters["info_requests"] = info / runs;
    state.counters["thumbnails"] = thumbnails / runs;
    state.counters["loads_per_player"] = loads / (4 * runs);
    state.counters["most_loads"] = mostLoads;
}

struct TTermination
{
    double ClosedMs = 0; // SIGTERM to the program's orderly end
    double ExitMs = 0;   // SIGTERM to the process's end
};

// A SIGTERM to a program that announced itself; empty on failure.
std::optional<TTermination> Terminate(const char *mode, std::chrono::milliseconds latency)
{
    TChild child(mode, latency);
    int pid = 0;
    if (child.Output == nullptr || std::fscanf(child.Output, "signal %d", &pid) != 1 || pid <= 0)
        return std::nullopt;
    const Clock::time_point sent = Clock::now();
    ::kill(pid, SIGTERM);
    long long closed = 0;
    const bool read = std::fscanf(child.Output, " closed %lld", &closed) == 1;
    if (!child.End() || !read)
        return std::nullopt;
    return TTermination{MsBetween(sent, Clock::time_point(Clock::duration(closed))),
                        MsBetween(sent, Clock::now())};
}

void TerminationWhileALoadWaits(benchmark::State &state)
{
    const std::chrono::milliseconds latency(state.range(0));
    TTermination waiting;
    TTermination rest;
    for (auto _ : state) {
        const std::optional<TTermination> ours = Terminate("terminate-waiting", latency);
        const std::optional<TTermination> reference = Terminate("terminate-rest", kRestLatency);
        if (!ours || !reference) {
            state.SkipWithError("a child process failed");
            return;
        }
        waiting.ClosedMs += ours->ClosedMs;
        waiting.ExitMs += ours->ExitMs;
        rest.ClosedMs += reference->ClosedMs;
        rest.ExitMs += reference->ExitMs;
        state.SetIterationTime(ours->ExitMs / 1000.0);
    }
    const double runs = double(state.iterations());
    state.counters["closed_ms"] = waiting.ClosedMs / runs;
    state.counters["rest_closed_ms"] = rest.ClosedMs / runs;
    state.counters["exit_ms"] = waiting.ExitMs / runs;
    state.counters["rest_exit_ms"] = rest.ExitMs / runs;
    state.counters["ratio"] = rest.ExitMs > 0 ? waiting.ExitMs / rest.ExitMs : 0;
}

} // namespace

BENCHMARK(RestoreOfFourPlayers)
    ->Arg(100)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(RestoreOfFourPlayers)
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TerminationWhileALoadWaits)
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    bench::SetWebViewEnvironment();
    for (int i = 1; i + 2 < argc; ++i) {
        if (std::string(argv[i]) == "--restore-child")
            return RunChild(argv[i + 1], std::chrono::milliseconds(std::stoi(argv[i + 2])), argc,
                            argv);
    }
    gSelf = bench::SelfPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
