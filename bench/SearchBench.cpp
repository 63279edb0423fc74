// Cutting and parsing a results page of about 1.5 MB into 32 records (thumbnails excluded),
// against a bare QJsonDocument parse of the same cut text.

#include "VideoSearch.h"

#include <QJsonDocument>
#include <QString>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

QString Filler(int n)
{
    // Long opaque values like the page's tracking parameters and signed thumbnail addresses.
    return QString(QStringLiteral("CBQQ3DAYACITCJ%1aWx0ZXJzX2FuZF9zb3J0X2J5X3JlbGV2YW5jZQ-")).arg(n).repeated(6);
}

QString VideoEntry(int i)
{
    const QString id = QStringLiteral("vid%1").arg(i, 8, 10, QLatin1Char('0'));
    QString thumbnails;
    for (int t = 0; t < 4; ++t) {
        thumbnails += QStringLiteral(R"({"url":"https://i.ytimg.com/vi/%1/hq%2.jpg?sqp=%3","width":%4,"height":%5},)")
                          .arg(id)
                          .arg(t)
                          .arg(Filler(t))
                          .arg(120 * (t + 1))
                          .arg(90 * (t + 1));
    }
    thumbnails.chop(1);
    QString runs;
    for (int r = 0; r < 70; ++r)
        runs += QStringLiteral(R"({"text":"snippet %1 of a description with \"quotes\" and [brackets]","bold":%2},)")
                    .arg(r)
                    .arg(r % 2 ? QStringLiteral("true") : QStringLiteral("false"));
    runs.chop(1);
    QString overlays;
    for (int o = 0; o < 50; ++o)
        overlays += QStringLiteral(R"({"thumbnailOverlayTimeStatusRenderer":{"text":{"accessibility":{"accessibilityData":{"label":"overlay %1"}},"simpleText":"3:02"},"style":"DEFAULT","trackingParams":"%2"}},)")
                        .arg(o)
                        .arg(Filler(o));
    overlays.chop(1);
    return QStringLiteral(R"({"videoRenderer":{"videoId":"%1","thumbnail":{"thumbnails":[%2]},)"
                          R"("title":{"runs":[{"text":"Video %3 | Channel name"}],"accessibility":{"accessibilityData":{"label":"Video %3 by Channel"}}},)"
                          R"("longBylineText":{"runs":[{"text":"Channel","navigationEndpoint":{"browseEndpoint":{"browseId":"UC%1"}}}]},)"
                          R"("publishedTimeText":{"simpleText":"2 years ago"},)"
                          R"("lengthText":{"accessibility":{"accessibilityData":{"label":"3 minutes, 2 seconds"}},"simpleText":"3:02"},)"
                          R"("viewCountText":{"simpleText":"1,234,567 views"},)"
                          R"("detailedMetadataSnippets":[{"snippetText":{"runs":[%4]}}],)"
                          R"("thumbnailOverlays":[%5],"trackingParams":"%6"}})")
        .arg(id, thumbnails)
        .arg(i)
        .arg(runs, overlays, Filler(i));
}

QString ResultsPage()
{
    QString entries;
    for (int i = 0; i < 40; ++i) {
        entries += VideoEntry(i) + QLatin1Char(',');
        if (i % 4 == 0)
            entries += QStringLiteral(R"({"shelfRenderer":{"title":{"simpleText":"Latest [%1]"},"content":{"verticalListRenderer":{"items":[]}}}},)").arg(i);
    }
    entries.chop(1);
    const QString head = QStringLiteral(R"(<script>var ytcfg = {"a":[1,2,3],"b":"%1"};</script>)").arg(Filler(0)).repeated(400);
    return QStringLiteral("<!DOCTYPE html><html><head>") + head +
           QStringLiteral(R"(</head><body><script>var ytInitialData = {"contents":{"twoColumnSearchResultsRenderer":)"
                          R"({"primaryContents":{"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[)") +
           entries +
           QStringLiteral(R"(]}},{"continuationItemRenderer":{}}]}}}}};</script></body></html>)");
}

const QString &Page()
{
    static const QString page = ResultsPage();
    return page;
}

void CutAndParse(benchmark::State &state)
{
    const QString &page = Page();
    for (auto _ : state) {
        std::vector<TFoundVideo> found;
        ParseSearchResults(CutSearchResults(page), 32, found);
        if (found.size() != 32)
            state.SkipWithError("expected 32 records");
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["page_bytes"] = double(Page().toUtf8().size());
}
BENCHMARK(CutAndParse)->Unit(benchmark::kMillisecond);

void BareJsonParse(benchmark::State &state)
{
    const QByteArray cut = CutSearchResults(Page());
    for (auto _ : state) {
        const QJsonDocument document = QJsonDocument::fromJson(cut);
        if (!document.isArray())
            state.SkipWithError("the cut is not a JSON array");
        benchmark::DoNotOptimize(document);
    }
    state.counters["cut_bytes"] = double(cut.size());
}
BENCHMARK(BareJsonParse)->Unit(benchmark::kMillisecond);

// Both of the above in turn within each iteration, so that load from other processes weighs
// on both alike; "ratio" is the goal's figure (at most 1.5).
void CutAndParseOverBareParse(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    const QByteArray cut = CutSearchResults(Page());
    Clock::duration ours{};
    Clock::duration bare{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        {
            std::vector<TFoundVideo> found;
            ParseSearchResults(CutSearchResults(Page()), 32, found);
            benchmark::DoNotOptimize(found.data());
        }
        const Clock::time_point middle = Clock::now();
        {
            const QJsonDocument document = QJsonDocument::fromJson(cut);
            benchmark::DoNotOptimize(document);
        }
        const Clock::time_point end = Clock::now();
        ours += middle - start;
        bare += end - middle;
    }
    state.counters["ratio"] = double(ours.count()) / double(bare.count());
}
BENCHMARK(CutAndParseOverBareParse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
