// Start-up: the time from process start to the main window shown, and the memory of the whole
// application (the program and its web engine processes) once its four players are idle on
// their pages. Each iteration starts the program afresh in a child process on a fresh support
// folder; the video site's player script is the local stand-in, so the players get ready as
// they would online.

#include "CommonUnit.h"
#include "Globals.h"
#include "HttpAccess.h"
#include "MainFormUnit.h"
#include "PlayerApiStub.h"
#include "ProgramUnit.h"
#include "RequestRedirector.h"
#include "WebBrowser.h"
#include "YoutubeCtrlUnit.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

// Seconds since boot at which this process started.
double ProcessStartSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    stat.open(QIODevice::ReadOnly);
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis; starttime is field 22 overall.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
}

double NowSinceBoot()
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Sum of a memory figure (kB) of a process and all its descendants.
qint64 TreeMemory(qint64 root, const char *key, const QString &file)
{
    QHash<qint64, qint64> parentOf;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        parentOf.insert(pid, text.mid(text.lastIndexOf(')') + 2).split(' ').value(1).toLongLong());
    }
    qint64 total = 0;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        qint64 pid = it.key();
        while (pid > 1 && pid != root)
            pid = parentOf.value(pid, 0);
        if (pid != root)
            continue;
        QFile status(QStringLiteral("/proc/%1/%2").arg(it.key()).arg(file));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith(key))
                total += line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return total;
}

template<class Pred> bool PumpUntil(Pred done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The program as ProgramMain runs it, measured; prints "shown_ms rss_kb pss_kb".
int RunChild(int argc, char **argv)
{
    RegisterGateScheme();
    QApplication app(argc, argv);
    InitHTTPAccess();
    TRequestRedirector redirector;
    TPlayerApiStub playerApi(redirector);
    double shownMs = 0;
    qint64 rss = 0;
    qint64 pss = 0;
    {
        TProgram program;
        program.Start();
        if (!QTest::qWaitForWindowExposed(MainForm, 30000))
            return 1;
        shownMs = (NowSinceBoot() - ProcessStartSeconds()) * 1000.0;
        const bool idle = PumpUntil([] {
            for (int n = 1; n <= 4; ++n) {
                if (MainForm->Player(n) == nullptr || MainForm->Player(n)->PlayerState() != psReady)
                    return false;
            }
            return true;
        }, 60000);
        if (!idle)
            return 2;
        QTest::qWait(2000); // let the pages settle
        rss = TreeMemory(getpid(), "VmRSS:", QStringLiteral("status"));
        pss = TreeMemory(getpid(), "Pss:", QStringLiteral("smaps_rollup"));
        MainForm->close();
        program.Stop();
    }
    std::printf("%f %lld %lld\n", shownMs, static_cast<long long>(rss), static_cast<long long>(pss));
    return 0;
}

std::string gSelf;

void StartUp(benchmark::State &state)
{
    double rss = 0;
    double pss = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        const std::string command = "XDG_DATA_HOME='" + home.path().toStdString() + "' '" + gSelf + "' --startup-child";
        FILE *child = popen(command.c_str(), "r");
        double shownMs = 0;
        long long rssKb = 0;
        long long pssKb = 0;
        const int read = child ? std::fscanf(child, "%lf %lld %lld", &shownMs, &rssKb, &pssKb) : 0;
        const int status = child ? pclose(child) : -1;
        if (read != 3 || status != 0) {
            state.SkipWithError("the program did not start or its players did not get ready");
            return;
        }
        state.SetIterationTime(shownMs / 1000.0);
        rss += double(rssKb);
        pss += double(pssKb);
    }
    state.counters["rss_MiB"] = benchmark::Counter(rss / 1024.0, benchmark::Counter::kAvgIterations);
    state.counters["pss_MiB"] = benchmark::Counter(pss / 1024.0, benchmark::Counter::kAvgIterations);
}

} // namespace

BENCHMARK(StartUp)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--startup-child")
            return RunChild(argc, argv);
    }
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    gSelf.assign(self, length > 0 ? size_t(length) : 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
