// A start that restores four players: the time from the main window's first activation to the
// fourth player showing "Playing", and the requests the video site receives meanwhile (the
// most information requests and thumbnails of any one video). Every answer of the site's
// stand-in comes 100 ms late, as over a real network.
//
// The reference is a bare floor program in the same run: the four player pages in web views of
// the same size, each video's information and thumbnail fetched once, one after another, when
// the first page is ready, and each page sent its video as soon as it is ready. "ratio" is the
// restore's time over the floor's. Each iteration starts both afresh in child processes on
// fresh support folders.
//
// A restore in which some player never shows "Playing" (a stale state) counts as a run of the
// 60 s time-out in the benchmark's time and in "stale_runs"; "restore_ms", "floor_ms" and
// "ratio" are of the other runs.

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
#include "WebBrowser.h"
#include "YoutubeCtrlUnit.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kSiteLatency(100);
constexpr int kPlayingTimeoutMs = 60000;
const QStringList kIds = [] {
    QStringList ids;
    for (const char *id : bench::kRestoredIds)
        ids.append(QString::fromLatin1(id));
    return ids;
}();

// Runs the event loop, as the program's own does, until Done holds; false after TimeoutMs.
// Done is checked every 2 ms.
bool RunUntil(const std::function<bool()> &Done, int TimeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (Done())
            loop.quit();
    });
    check.start(2);
    QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
    if (!Done())
        loop.exec();
    return Done();
}

double MsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The most requests of any one video.
int MostPerVideo(const QStringList &ids)
{
    int most = 0;
    for (const QString &id : kIds)
        most = std::max(most, int(ids.count(id)));
    return most;
}

// The program as ProgramMain runs it, on a support folder whose options name the four videos.
// Milliseconds from the first activation to the fourth "Playing"; empty when some player never
// showed it.
std::optional<double> RunProgram()
{
    std::optional<Clock::time_point> activated;
    const int spy =
        TMessageManager::DefaultManager().SubscribeToMessage([&](const QString &message) {
            if (!activated && message == QLatin1String("OnShown"))
                activated = Clock::now();
        });
    std::optional<double> ms;
    {
        TProgram program;
        program.Start();
        const bool playing = RunUntil(
            [] {
                for (int n = 1; n <= 4; ++n) {
                    if (MainForm->Player(n) == nullptr ||
                        MainForm->Player(n)->PlayerState() != psPlaying)
                        return false;
                }
                return true;
            },
            kPlayingTimeoutMs);
        if (playing && activated)
            ms = MsBetween(*activated, Clock::now());
        RunUntil([] { return false; }, 2000); // the start-up burst's last loads
        MainForm->close();
        program.Stop();
    }
    TMessageManager::DefaultManager().Unsubscribe(spy);
    return ms;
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

std::optional<double> RunFloor()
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
            kPlayingTimeoutMs))
        ms = MsBetween(start, Clock::now());
    for (auto &view : views)
        view->Gate.reset();
    for (auto &view : views)
        view.reset(); // the pages go before the application object
    Options = nullptr;
    return ms;
}

// Prints "milliseconds info-requests thumbnails"; milliseconds are -1 when some player never
// showed "Playing".
int RunChild(const std::string &mode, int argc, char **argv)
{
    RegisterGateScheme();
    QApplication app(argc, argv);
    // The program sets its folders itself (TMainForm) and loads libcurl on its first request.
    // The floor, a bare program, has its folders and libcurl before it starts its clock.
    if (mode != "program") {
        InitAppPaths();
        InitHTTPAccess();
    }
    TRequestRedirector redirector;
    TPlayerApiStub playerApi(redirector);
    TFakeVideoSite site;
    for (const QString &id : kIds)
        site.AddVideo(id, QStringLiteral("Video ") + id);
    site.SetLatency(kSiteLatency);
    const std::optional<double> ms = mode == "program" ? RunProgram() : RunFloor();
    std::printf("%f %d %d\n", ms.value_or(-1), MostPerVideo(site.InfoRequests()),
                MostPerVideo(site.ThumbnailRequests()));
    return 0;
}

std::string gSelf;

struct TChildResult
{
    double Ms = -1;
    int Info = 0;
    int Thumbnails = 0;
};

std::optional<TChildResult> Child(const char *mode)
{
    QTemporaryDir home;
    if (!home.isValid() || !bench::WriteRestoringOptions(home.path().toStdString()))
        return std::nullopt;

    const std::string command =
        "XDG_DATA_HOME='" + home.path().toStdString() + "' '" + gSelf + "' --restore-child " + mode;
    FILE *child = popen(command.c_str(), "r");
    if (child == nullptr)
        return std::nullopt;
    TChildResult result;
    const int read = std::fscanf(child, "%lf %d %d", &result.Ms, &result.Info, &result.Thumbnails);
    if (pclose(child) != 0 || read != 3)
        return std::nullopt;
    return result;
}

void RestoreOfFourPlayers(benchmark::State &state)
{
    double program = 0;
    double floor = 0;
    int timed = 0;
    int stale = 0;
    double info = 0;
    double thumbnails = 0;
    for (auto _ : state) {
        const std::optional<TChildResult> ours = Child("program");
        const std::optional<TChildResult> bare = Child("floor");
        if (!ours || !bare || bare->Ms < 0) {
            state.SkipWithError("a child process failed");
            return;
        }
        info += ours->Info;
        thumbnails += ours->Thumbnails;
        if (ours->Ms < 0) {
            // A player stayed on a stale state: the iteration has no time of its own.
            ++stale;
            state.SetIterationTime(kPlayingTimeoutMs / 1000.0);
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
    state.counters["info_per_video"] = info / runs;
    state.counters["thumbs_per_video"] = thumbnails / runs;
}

} // namespace

BENCHMARK(RestoreOfFourPlayers)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--restore-child")
            return RunChild(argv[i + 1], argc, argv);
    }
    gSelf = bench::SelfPath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
