// Cutting and parsing a results page of about 1.5 MB into 32 records (thumbnails excluded),
// against a bare QJsonDocument parse of the same cut text; and a whole search over HTTPS with
// its 32 thumbnails, against fetching the same page and thumbnails one after another.

#include "AppHooks.h"
#include "CommonUnit.h"
#include "Globals.h"
#include "HttpAccess.h"
#include "LocalServer.h"
#include "OptionsUnit.h"
#include "VideoSearch.h"
#include "VideoSite.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QJsonDocument>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

// Builds six copies of one pattern with n substituted, so its length grows only with the digits of
// n, and the same n always gives the same text.
QString Filler(int n)
{
    // Long opaque values like the page's tracking parameters and signed thumbnail addresses.
    return QString(QStringLiteral("CBQQ3DAYACITCJ%1aWx0ZXJzX2FuZF9zb3J0X2J5X3JlbGV2YW5jZQ-")).arg(n).repeated(6);
}

QString VideoEntry(int i)
{
    // Zero-padded to eight digits, so i = 7 gives "vid00000007" and every id has the same length.
    const QString id = QStringLiteral("vid%1").arg(i, 8, 10, QLatin1Char('0'));
    QString thumbnails;
    for (int t = 0; t < 4; ++t) {
        // Four sizes per entry: t = 0 gives 120 x 90 and t = 3 gives 480 x 360, each URL carrying
        // a long filler query.
        thumbnails += QStringLiteral(R"({"url":"https://i.ytimg.com/vi/%1/hq%2.jpg?sqp=%3","width":%4,"height":%5},)")
                          .arg(id)
                          .arg(t)
                          .arg(Filler(t))
                          .arg(120 * (t + 1))
                          .arg(90 * (t + 1));
    }
    // Each loop leaves a comma after its last element; chopping one character keeps the JSON array
    // valid (the same holds for the other chops below).
    thumbnails.chop(1);
    QString runs;
    // Seventy snippet runs whose strings hold escaped quotes and brackets, so the entry's text
    // mixes JSON structure with look-alike characters inside strings.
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
    // The two-argument arg fills %1 and %2, with the id used twice (videoId and browseId); the
    // single arg then takes the lowest remaining marker, %3, in both places; the last call fills
    // %4 to %6.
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
    // Forty videos, more than the 32 the benchmarks parse, with a shelf entry after every fourth
    // one (i = 0, 4, …, 36, so ten shelves) between them.
    for (int i = 0; i < 40; ++i) {
        entries += VideoEntry(i) + QLatin1Char(',');
        if (i % 4 == 0)
            entries += QStringLiteral(R"({"shelfRenderer":{"title":{"simpleText":"Latest [%1]"},"content":{"verticalListRenderer":{"items":[]}}}},)").arg(i);
    }
    entries.chop(1);
    // 400 copies of a script block come before the data, so the results start far into the page.
    const QString head = QStringLiteral(R"(<script>var ytcfg = {"a":[1,2,3],"b":"%1"};</script>)").arg(Filler(0)).repeated(400);
    return QStringLiteral("<!DOCTYPE html><html><head>") + head +
           QStringLiteral(R"(</head><body><script>var ytInitialData = {"contents":{"twoColumnSearchResultsRenderer":)"
                          R"({"primaryContents":{"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[)") +
           entries +
           QStringLiteral(R"(]}},{"continuationItemRenderer":{}}]}}}}};</script></body></html>)");
}

const QString &Page()
{
    // Built once on first use and kept for the whole process; each benchmark calls it before its
    // timed loop, so building the page is never timed.
    static const QString page = ResultsPage();
    return page;
}

void CutAndParse(benchmark::State &state)
{
    const QString &page = Page();
    for (auto _ : state) {
        std::vector<TFoundVideo> found;
        // The parse is limited to 32 records although the page holds 40 videos; any other count
        // marks the run as failed.
        ParseSearchResults(CutSearchResults(page), 32, found);
        if (found.size() != 32)
            state.SkipWithError("expected 32 records");
        benchmark::DoNotOptimize(found.data());
    }
    // Measured in UTF-8 bytes after the loop, so the conversion is not timed.
    state.counters["page_bytes"] = double(Page().toUtf8().size());
}
BENCHMARK(CutAndParse)->Unit(benchmark::kMillisecond);

void BareJsonParse(benchmark::State &state)
{
    // Cut once before the loop, so only QJsonDocument::fromJson is timed, while CutAndParse cuts
    // in every iteration.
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
            // Cuts anew each time, like CutAndParse, while the bare half below reuses the cut made
            // before the loop.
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
    // A ratio of summed durations: 30 ms against 20 ms over all iterations gives 1.5.
    state.counters["ratio"] = double(ours.count()) / double(bare.count());
}
BENCHMARK(CutAndParseOverBareParse)->Unit(benchmark::kMillisecond);

// The video site over HTTPS on 127.0.0.1: the results page at once, each thumbnail after a
// delay like a far server's.
class TSlowThumbnailSite
{
public:
    static constexpr int Results = 32;
    // The server sleeps this long for every thumbnail request, so 32 thumbnails fetched one after
    // another take at least 3.2 s.
    static constexpr auto ThumbnailDelay = std::chrono::milliseconds(100);

    // Member order puts FDataHome before FServer, so the temporary folder exists first and is
    // removed only after the server is gone.
    TSlowThumbnailSite() : FServer(TLocalServer::TScheme::Https)
    {
        // Set before InitAppPaths so the application's paths land in the temporary folder.
        qputenv("XDG_DATA_HOME", FDataHome.path().toLocal8Bit());
        InitAppPaths();
        // The global options object is created here and deleted in the destructor.
        Options = new TOptions(nullptr, nullptr, nullptr, nullptr, nullptr);

        // One 480 x 360 JPEG is encoded in memory once; every thumbnail request returns these same
        // bytes, captured by value.
        QImage image(480, 360, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        const std::string thumbnail = buffer.data().toStdString();
        // Reads FPage only when a request arrives, so filling FPage after Start is fine as long as
        // no search has begun.
        FServer.Http().Get("/results",
                           [this](const httplib::Request &, httplib::Response &response) {
                               response.set_content(FPage, "text/html; charset=utf-8");
                           });
        // Matches any path under /vi/, so it serves both the bare URLs and the page's URLs with
        // "?sqp=x" appended.
        FServer.Http().Get(R"(/vi/(.+))",
                           [thumbnail](const httplib::Request &, httplib::Response &response) {
                               std::this_thread::sleep_for(ThumbnailDelay);
                               response.set_content(thumbnail, "image/jpeg");
                           });
        FServer.Start();

        QString entries;
        for (int i = 0; i < Results; ++i) {
            const QString id = QStringLiteral("vid%1").arg(i, 8, 10, QLatin1Char('0'));
            // The bare URL is kept for the reference fetches; the page gets it with a query
            // appended.
            const QString url = QStringLiteral("%1/vi/%2/hq720.jpg").arg(FServer.Origin(), id);
            FThumbnails.append(url);
            entries +=
                QStringLiteral(
                    R"({"videoRenderer":{"videoId":"%1","thumbnail":{"thumbnails":[{"url":"%2?sqp=x"}]},)"
                    R"("title":{"runs":[{"text":"Video %3"}]},"lengthText":{"accessibility":)"
                    R"({"accessibilityData":{"label":"3 minutes"}}}}},)")
                    .arg(id, url)
                    .arg(i);
        }
        entries.chop(1);
        FPage =
            QStringLiteral(
                R"(<html><script>var ytInitialData = {"contents":[{"itemSectionRenderer":{"contents":[%1]}}]};</script></html>)")
                .arg(entries)
                .toStdString();
        FPageURL = FServer.Url(QStringLiteral("/results?q=bench"));
        // Points the search at the local server and trusts its certificate for the HTTPS requests.
        SetVideoSiteOrigin(FServer.Origin());
        SetTrustedCertificates(TLocalServer::Certificate());
        // Runs at hand-over; it counts the records and those with a non-null thumbnail, then
        // deletes every record itself.
        AppHooks.SearchResult = [this](QList<PVideoRec> &list) {
            FHandedOver = int(list.size());
            for (PVideoRec video : list)
                FThumbnailsDrawn += video->Thumbnail.isNull() ? 0 : 1;
            qDeleteAll(list);
        };
    }

    ~TSlowThumbnailSite()
    {
        // Searches still running are cancelled and waited for before the hook and the options they
        // may use are torn down; the hook captures this, so it is cleared before the object goes.
        TVideoSearch::CancelAll();
        TVideoSearch::WaitForAll();
        CloseKeptConnections();
        AppHooks.SearchResult = nullptr;
        delete Options;
        Options = nullptr;
    }

    // A whole search, from its start to the hand-over on this (the main) thread. False when
    // it handed over anything but 32 records with their thumbnails.
    bool Search()
    {
        // Reset so that a search handing over nothing leaves both at zero and fails the check.
        FHandedOver = 0;
        FThumbnailsDrawn = 0;
        // Sleeps until the hand-over's call arrives; the ticks notice the search's end.
        QTimer ticks;
        ticks.start(5);
        TVideoSearch::Start(QStringLiteral("bench"));
        while (TVideoSearch::AnyRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        return FHandedOver == Results && FThumbnailsDrawn == Results;
    }

    // The reference: the same page and thumbnails, one request after another.
    bool OneAfterAnother()
    {
        // An empty page counts as a failed request.
        if (GetTextFrom(FPageURL).isEmpty())
            return false;
        for (const QString &url : FThumbnails) {
            if (!GetStreamFrom(url))
                return false;
        }
        return true;
    }

private:
    QTemporaryDir FDataHome;
    TLocalServer FServer;
    std::string FPage;
    QString FPageURL;
    QStringList FThumbnails;
    int FHandedOver = 0;
    int FThumbnailsDrawn = 0;
};

// "search_s" is the goal's figure (at most 0.8 s); "ratio" is the search over the
// one-after-another reference, both timed in each iteration.
void SearchWithThumbnails(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    // One site serves all iterations, so the server, the options and any kept connections carry
    // over from one search to the next.
    TSlowThumbnailSite site;
    Clock::duration search{};
    Clock::duration reference{};
    Clock::duration first{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!site.Search())
            state.SkipWithError("the search did not hand over 32 records with thumbnails");
        const Clock::time_point middle = Clock::now();
        if (!site.OneAfterAnother())
            state.SkipWithError("a reference request failed");
        const Clock::time_point end = Clock::now();
        // search is still zero only in the first iteration, so first holds the first search alone.
        if (search == Clock::duration{})
            first = middle - start;
        search += middle - start;
        reference += end - middle;
        // The reported manual time is the search's alone; the reference's time is left out.
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    // search_s and one_after_another_s are means over the five iterations; ratio divides the sums,
    // e.g. 0.5 s against 3.3 s gives about 0.15.
    const double iterations = double(state.iterations());
    state.counters["search_s"] = std::chrono::duration<double>(search).count() / iterations;
    state.counters["first_search_s"] = std::chrono::duration<double>(first).count();
    state.counters["one_after_another_s"] =
        std::chrono::duration<double>(reference).count() / iterations;
    state.counters["ratio"] = double(search.count()) / double(reference.count());
}
BENCHMARK(SearchWithThumbnails)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The search hands its records over through the main thread's event loop.
    QCoreApplication app(argc, argv);
    // A deliberate warm-up: libcurl is loaded before anything is timed, so that the first
    // search, timed before its reference, does not pay for the loading alone.
    InitHTTPAccess();
    benchmark::Initialize(&argc, argv);
    // Any argument still left after Initialize has taken its own flags ends the program with
    // status 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
