// The options file of the start and the close: the option store made on it (the file read,
// every option looked up) and written back, for files of 10,000 to 80,000 sections that the
// program does not know and keeps. The time should grow linearly with the file's size.
//
// The floor is the bare work on the same file in the same iteration: its bytes read, decoded
// and cut into lines, then written back whole. "ratio" is the store's time over the floor's;
// with both linear it stays the same at every size, and "us_per_section" with it.

#include "CommonUnit.h"
#include "Globals.h"
#include "OptionsUnit.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

QString IniPath()
{
    return AppSupportDir + QStringLiteral("/Tetravue.ini");
}

// The program's own sections, then `sections` of another program's, a few keys each.
QByteArray OptionsFile(int sections)
{
    QByteArray text("\xEF\xBB\xBF[NonUI]\nPlayer1_VideoID=dQw4w9WgXcQ\nPlayer1_Volume=40\n\n"
                    "[General]\nBackupDesktop=1\n\n");
    for (int i = 0; i < sections; ++i)
        text += QStringLiteral("[Other%1]\nName=Entry %1\nCount=%1\nflag\n\n").arg(i).toUtf8();
    return text;
}

void WriteFile(const QByteArray &bytes)
{
    QFile file(IniPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the options file");
}

void Floor()
{
    QFile file(IniPath());
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the options file");
    const QByteArray bytes = file.readAll();
    benchmark::DoNotOptimize(SplitLines(FromUtf8File(bytes)).size());
    if (!SaveWholeFile(IniPath(), bytes).isEmpty())
        qFatal("cannot write the options file");
}

void StartAndClose()
{
    auto store = std::make_unique<TOptions>(nullptr, nullptr, nullptr, nullptr, nullptr);
    store->WriteAll();
}

void OptionsFileOfManySections(benchmark::State &state)
{
    const int sections = int(state.range(0));
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    AppSupportDir.clear();
    ImagesDir.clear();
    InitAppPaths();
    const QByteArray file = OptionsFile(sections);

    Clock::duration store{};
    Clock::duration floor{};
    for (auto _ : state) {
        WriteFile(file);
        const Clock::time_point start = Clock::now();
        StartAndClose();
        const Clock::time_point middle = Clock::now();
        WriteFile(file);
        const Clock::time_point floorStart = Clock::now();
        Floor();
        const Clock::time_point end = Clock::now();
        store += middle - start;
        floor += end - floorStart;
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    const double iterations = double(state.iterations());
    state.counters["store_ms"] = std::chrono::duration<double, std::milli>(store).count() / iterations;
    state.counters["floor_ms"] = std::chrono::duration<double, std::milli>(floor).count() / iterations;
    state.counters["ratio"] = double(store.count()) / double(floor.count());
    state.counters["us_per_section"] =
        std::chrono::duration<double, std::micro>(store).count() / iterations / sections;
}
BENCHMARK(OptionsFileOfManySections)
    ->ArgName("sections")
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
