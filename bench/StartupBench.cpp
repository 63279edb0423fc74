// Start-up and close of the application beside the web engine's own floor.
//
// The floor (startup_floor) is a bare Qt WebEngine program: a 630 x 406 window, then a
// 1280 x 720 window whose four web views load a tiny page from 127.0.0.1. The application is
// the real program, started on an options file that restores four players. Both run in turn,
// each on a fresh support folder, and are watched from outside by the same probe
// (StartupProbe.cpp, loaded with LD_PRELOAD):
//
//   exec to expose   from exec to the first expose of the first window (the main window)
//   exec to loaded   from exec to the end of the fourth web view's first load (older builds
//                    of the application ended it by the refused navigation of their load
//                    report, which counts as well)
//   tree RSS         resident memory summed over the process and its children (the web
//                    engine's) with the four pages idle
//   SIGTERM to exit  with the four pages idle, two seconds after their loads (the floor's
//                    views then still hold their keep-alive connections to its server)
//   main thread CPU  what the main thread (the web engine's browser thread too) has used by
//                    the expose and by the fourth load: steadier than the times on a busy
//                    machine
//
// The outside hosts that the pages ask for (the video site's player script) fail at once in
// both programs, so the figures hold with or without a network. Each figure is the median of
// the runs; "ratio" is the application's over the floor's. "--app=PATH" measures another
// build of the program in its place, an older one for a before-and-after; "--pairs=N" runs N
// pairs instead of 5.

#include "BenchSupport.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

// Runs of each program, taken in turns; "--pairs=N" changes it.
int gPairs = 5;
constexpr int kPages = 4;
// Time for the pages to settle before the memory is read; connections that their server keeps
// alive are still open when SIGTERM follows.
constexpr std::chrono::milliseconds kSettle(2000);

double NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct TRun
{
    double AppMs = 0;    // exec to the application object
    double ExposeMs = 0; // exec to the first expose
    double LoadedMs = 0; // exec to the fourth page loaded
    // CPU time of the main thread, which is the web engine's browser thread as well: less
    // swayed by the machine's load than the times above.
    double ExposeCpuMs = 0;
    double LoadedCpuMs = 0;
    double RssMiB = 0;
    double PssMiB = 0;
    double ExitMs = 0; // SIGTERM to exit
};

// Sum of a /proc figure in kB over the process and its descendants.
double TreeMemoryMiB(pid_t root, const std::string &file, const std::string &key)
{
    std::map<pid_t, pid_t> parentOf;
    for (const auto &entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        std::string state;
        pid_t parent = 0;
        fields >> state >> parent;
        parentOf[pid_t(std::stol(name))] = parent;
    }
    double totalKb = 0;
    for (const auto &[pid, parent] : parentOf) {
        pid_t up = pid;
        while (up > 1 && up != root)
            up = parentOf.count(up) ? parentOf[up] : 0;
        if (up != root)
            continue;
        std::ifstream status("/proc/" + std::to_string(pid) + "/" + file);
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(key, 0) == 0)
                totalKb += std::atof(line.c_str() + key.size());
        }
    }
    return totalKb / 1024.0;
}

std::optional<TRun> RunOnce(const std::string &program, const std::string &probe, bool application,
                            std::string &error)
{
    char folderTemplate[] = "/tmp/startup_bench_XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        error = "no temporary folder";
        return std::nullopt;
    }
    const fs::path dataHome(folderTemplate);
    if (application && !bench::WriteRestoringOptions(dataHome)) {
        error = "cannot write the options file";
        return std::nullopt;
    }

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "no pipe";
        return std::nullopt;
    }
    const int childOut = ::fcntl(pipeFds[1], F_DUPFD, 10); // without close-on-exec
    ::close(pipeFds[1]);

    std::vector<std::string> env;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const char *const ours[] = {
            "LD_PRELOAD=", "STARTUP_PROBE_FD=", "XDG_DATA_HOME=", "QTWEBENGINE_CHROMIUM_FLAGS="};
        if (std::none_of(std::begin(ours), std::end(ours),
                         [&](const char *name) { return entry.rfind(name, 0) == 0; }))
            env.push_back(entry);
    }
    env.push_back("LD_PRELOAD=" + probe);
    env.push_back("STARTUP_PROBE_FD=" + std::to_string(childOut));
    env.push_back("XDG_DATA_HOME=" + dataHome.string());
    // Every host but the loopback one is unreachable at once, in both programs alike.
    env.push_back("QTWEBENGINE_CHROMIUM_FLAGS=--proxy-server=127.0.0.1:9");
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string argv0 = program;
    char *argv[] = {argv0.data(), nullptr};

    pid_t pid = 0;
    const double start = NowMs();
    const int spawned = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data());
    ::close(childOut);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        error = "cannot start " + program;
        return std::nullopt;
    }

    TRun run;
    int loads = 0;
    std::string pending;
    const double deadline = start + 90000;
    bool settled = false;
    double loadedAt = 0;
    bool pageFailed = false;
    while (!settled && !pageFailed) {
        const double now = NowMs();
        if (now > deadline)
            break;
        if (loads >= kPages && now >= loadedAt + double(kSettle.count())) {
            settled = true;
            break;
        }
        pollfd in{pipeFds[0], POLLIN, 0};
        if (::poll(&in, 1, 50) <= 0)
            continue;
        char buffer[512];
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof(buffer));
        if (got <= 0)
            break; // the program ended
        pending.append(buffer, size_t(got));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            std::istringstream line(pending.substr(0, end));
            pending.erase(0, end + 1);
            std::string what;
            long long ns = 0;
            long long cpuNs = 0;
            line >> what >> ns >> cpuNs;
            const double atMs = double(ns) / 1e6 - start;
            const double cpuMs = double(cpuNs) / 1e6;
            if (what == "app")
                run.AppMs = atMs;
            else if (what == "expose") {
                run.ExposeMs = atMs;
                run.ExposeCpuMs = cpuMs;
            } else if (what == "load-stopped" && !application)
                pageFailed = true;
            else if ((what == "load" || what == "load-stopped") && ++loads == kPages) {
                run.LoadedMs = atMs;
                run.LoadedCpuMs = cpuMs;
                loadedAt = NowMs();
            }
        }
    }
    ::close(pipeFds[0]);
    if (settled) {
        run.RssMiB = TreeMemoryMiB(pid, "status", "VmRSS:");
        run.PssMiB = TreeMemoryMiB(pid, "smaps_rollup", "Pss:");
    }

    const double termAt = NowMs();
    ::kill(pid, SIGTERM);
    int status = 0;
    bool ended = false;
    while (NowMs() < termAt + 30000) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    run.ExitMs = NowMs() - termAt;
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    // The web engine's processes follow their parent; let them go before the next run.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    fs::remove_all(dataHome);

    if (!settled) {
        error = program + (pageFailed ? ": a page did not load" : ": not all four pages loaded");
        return std::nullopt;
    }
    if (run.ExposeMs <= 0) {
        error = program + ": no expose seen";
        return std::nullopt;
    }
    if (!ended) {
        error = program + ": still running 30 s after SIGTERM";
        return std::nullopt;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = program + ": did not end well after SIGTERM";
        return std::nullopt;
    }
    return run;
}

double Median(const std::vector<TRun> &runs, double TRun::*field)
{
    std::vector<double> values;
    for (const TRun &run : runs)
        values.push_back(run.*field);
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct TFigure
{
    const char *Name;
    double TRun::*Field;
    const char *Unit;
};

constexpr TFigure kFigures[] = {
    {"exec to application object", &TRun::AppMs, "ms"},
    {"exec to main window's first expose", &TRun::ExposeMs, "ms"},
    {"exec to fourth page loaded", &TRun::LoadedMs, "ms"},
    {"main thread CPU to first expose", &TRun::ExposeCpuMs, "ms"},
    {"main thread CPU to fourth page loaded", &TRun::LoadedCpuMs, "ms"},
    {"process tree RSS, four idle pages", &TRun::RssMiB, "MiB"},
    {"process tree PSS, four idle pages", &TRun::PssMiB, "MiB"},
    {"SIGTERM to exit, pages idle", &TRun::ExitMs, "ms"},
};

std::string gTable;
std::string gApplication = TETRAVUE_PROGRAM;

void StartUp(benchmark::State &state)
{
    const std::string folder = fs::path(bench::SelfPath()).parent_path();
    const std::string probe = folder + "/libstartup_probe.so";
    const std::string floor = folder + "/startup_floor";
    const std::string application = gApplication;
    std::vector<TRun> floorRuns;
    std::vector<TRun> appRuns;
    for (auto _ : state) {
        for (int pair = 0; pair < gPairs; ++pair) {
            // Alternate which goes first, so a drift in the machine's load weighs on both.
            for (int k = 0; k < 2; ++k) {
                const bool app = (pair % 2 == 0) == (k == 1);
                std::string error;
                const auto run = RunOnce(app ? application : floor, probe, app, error);
                if (!run) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                (app ? appRuns : floorRuns).push_back(*run);
                std::fprintf(
                    stderr, "%-8s expose %7.1f ms  loaded %7.1f ms  rss %7.1f MiB  exit %7.1f ms\n",
                    app ? "tetravue" : "floor", run->ExposeMs, run->LoadedMs, run->RssMiB,
                    run->ExitMs);
            }
        }
    }
    char line[256];
    const std::string heading = "figure (median of " + std::to_string(gPairs) + ")";
    std::snprintf(line, sizeof(line), "%-38s %12s %12s %7s\n", heading.c_str(), "floor",
                  "Tetravue", "ratio");
    gTable = line;
    struct TMedians
    {
        double TRun::*Field;
        double Floor;
        double App;
    };
    std::vector<TMedians> medians;
    for (const TFigure &figure : kFigures) {
        const double app = Median(appRuns, figure.Field);
        const double bare = Median(floorRuns, figure.Field);
        medians.push_back({figure.Field, bare, app});
        std::snprintf(line, sizeof(line), "%-38s %8.1f %-3s %8.1f %-3s %7.2f\n", figure.Name, bare,
                      figure.Unit, app, figure.Unit, bare > 0 ? app / bare : 0.0);
        gTable += line;
    }
    const auto of = [&](double TRun::*field) -> const TMedians & {
        return *std::find_if(medians.begin(), medians.end(),
                             [&](const TMedians &m) { return m.Field == field; });
    };
    const auto ratio = [&](double TRun::*field) { return of(field).App / of(field).Floor; };
    state.SetIterationTime(of(&TRun::ExposeMs).App / 1000.0);
    state.counters["expose_ratio"] = ratio(&TRun::ExposeMs);
    state.counters["loaded_ratio"] = ratio(&TRun::LoadedMs);
    state.counters["rss_ratio"] = ratio(&TRun::RssMiB);
    state.counters["exit_ms"] = of(&TRun::ExitMs).App;
}

} // namespace

BENCHMARK(StartUp)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// "--app=PATH" measures another build of the program, an older one for instance;
// "--pairs=N" runs N pairs instead of 5, for steadier medians on a busy machine.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--app=", 0) == 0)
            gApplication = arg.substr(6);
        else if (arg.rfind("--pairs=", 0) == 0)
            gPairs = std::max(1, std::atoi(arg.c_str() + 8));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gTable.empty())
        std::printf("\n%s", gTable.c_str());
    return 0;
}
