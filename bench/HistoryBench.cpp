// Loading the history file into the "History" list: 1,000 and 10,000 lines, with and without
// cached thumbnails. The cost should grow linearly with the number of lines.

#include "CommonUnit.h"
#include "Globals.h"
#include "HistoryUnit.h"
#include "ListViewUnit.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

QString VideoId(int i)
{
    return QStringLiteral("v%1").arg(i, 10, 10, QLatin1Char('0'));
}

// A support folder with a history of `lines` lines and, when asked, a thumbnail for each.
void Prepare(QTemporaryDir &dir, int lines, bool thumbnails)
{
    qputenv("XDG_DATA_HOME", dir.path().toLocal8Bit());
    AppSupportDir.clear();
    ImagesDir.clear();
    InitAppPaths();
    QByteArray text("\xEF\xBB\xBF");
    QImage thumbnail(120, 67, QImage::Format_RGB32);
    thumbnail.fill(Qt::darkCyan);
    for (int i = 0; i < lines; ++i) {
        const QString id = VideoId(i);
        text += (id + QStringLiteral(",%1,%2,A video title number %3, with a comma").arg(1700000000 + i).arg(1700000000 + 7 * i % lines).arg(i)).toUtf8() + '\n';
        if (thumbnails)
            thumbnail.save(ImagesDir + QLatin1Char('/') + id + QStringLiteral(".jpg"), "JPG", 85);
    }
    QFile file(AppSupportDir + QStringLiteral("/History.dat"));
    file.open(QIODevice::WriteOnly);
    file.write(text);
}

void LoadHistory(benchmark::State &state)
{
    const int lines = int(state.range(0));
    const bool thumbnails = state.range(1) != 0;
    QTemporaryDir dir;
    Prepare(dir, lines, thumbnails);
    TListView view;
    view.SetItemAppearance(THistory::ItemAppearance());
    for (auto _ : state) {
        auto history = std::make_unique<THistory>(&view);
        benchmark::DoNotOptimize(view.Items()->Count());
        state.PauseTiming();
        history.reset(); // freeing the records is not part of loading
        // Give the memory back, so every load starts as the program's one load does: on fresh
        // pages rather than on those a previous round left behind.
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

} // namespace

BENCHMARK(LoadHistory)
    ->ArgNames({"lines", "thumbnails"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
