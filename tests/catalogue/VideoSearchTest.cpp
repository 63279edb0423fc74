/*
 * Exercises the video search against a local HTTP server that stands in for the video site. One
 * route serves whatever results page the test last stored, and another answers every /vi/ path
 * with a solid blue JPEG. Most tests store a page with AnswerPage, start a search through
 * TVideoSearch, and pump events until no search runs. They then check what the SearchResult hook
 * put into FResults and FHandOvers, and which requests the server logged. The cancel and shut-down
 * tests instead end searches with CancelAll, WaitForAll or a released main thread, and they expect
 * no hand-over at all.
 */
#include "CatalogueTestSupport.h"

#include "AppHooks.h"
#include "Globals.h"
#include "MainThread.h"
#include "OptionsUnit.h"
#include "VideoSearch.h"
#include "VideoSite.h"

#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// One video entry of a results page.
std::string VideoEntry(const std::string &id, const std::string &title, const std::string &thumbnailURL,
                       bool live = false)
{
    // Builds the entry JSON by plain concatenation, so id, title and URL go in unescaped. Callers
    // pass text that is already valid inside a JSON string, such as the backslash-escaped quotes
    // in the first test's title.
    std::string entry = R"({"videoRenderer":{"videoId":")" + id + R"(")";
    // An empty URL leaves out the thumbnail object altogether, which gives a record without a
    // picture.
    if (!thumbnailURL.empty())
        entry += R"(,"thumbnail":{"thumbnails":[{"url":")" + thumbnailURL + R"(","width":480,"height":360}]})";
    entry += R"(,"title":{"runs":[{"text":")" + title + R"("}]})";
    // Live entries carry neither a length nor a published time, and the tests expect both fields
    // empty with the live flag set.
    if (!live)
        entry += R"(,"lengthText":{"accessibility":{"accessibilityData":{"label":"3 minutes, 2 seconds"}},"simpleText":"3:02"})";
    entry += R"(,"viewCountText":{"simpleText":"1,234 views"})";
    if (!live)
        entry += R"(,"publishedTimeText":{"simpleText":"2 years ago"})";
    return entry + "}}";
}

// A results page as the site sends it: the data in a script, the results section first.
std::string ResultsPage(const std::vector<std::string> &entries)
{
    // Joins the entries with commas into the body of the results array.
    std::string list;
    for (const std::string &entry : entries)
        list += (list.empty() ? "" : ",") + entry;
    // The results script sits between two other scripts that also hold brackets, so the cut must
    // start at the results section and stop at the bracket that closes its array. A continuation
    // entry follows the section inside that same array.
    return R"(<!DOCTYPE html><html><head><script>var meta = {"a":["b"]};</script></head><body><script>)"
           R"(var ytInitialData = {"contents":{"twoColumnSearchResultsRenderer":{"primaryContents":)"
           R"({"sectionListRenderer":{"contents":[{"itemSectionRenderer":{"contents":[)" +
           list +
           R"(]}},{"continuationItemRenderer":{"trigger":"CONTINUATION_TRIGGER_ON_ITEM_SHOWN"}}]}}}}};)"
           R"(</script><script>var after = [1, [2]];</script></body></html>)";
}

// True when every pixel of row y is pure red. Live thumbnails are expected to carry a red bar in
// rows 43 and 44 of their 45, and other thumbnails none.
bool RowIsRed(const QImage &image, int y)
{
    return EveryPixel(image, QRect(0, y, image.width(), 1), [](QRgb pixel) { return pixel == qRgb(255, 0, 0); });
}

// Fixture that serves the search from its local server and records each hand-over the search makes
// through the hook.
class VideoSearchTest : public CatalogueTest
{
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        // This handler runs on a server thread, so it reads the page and status under FPageLock
        // while AnswerPage writes them from the test thread.
        FServer.Http().Get("/results", [this](const httplib::Request &, httplib::Response &response) {
            std::lock_guard guard(FPageLock);
            response.status = FPageStatus;
            response.set_content(FPage, "text/html; charset=utf-8");
        });
        // Every thumbnail path gets the same 480 by 360 blue JPEG; the tests expect it as an 80 by
        // 45 thumbnail.
        FServer.Http().Get(R"(/vi/(.+))", [](const httplib::Request &, httplib::Response &response) {
            QImage image(480, 360, QImage::Format_RGB32);
            image.fill(QColor(0, 0, 255));
            response.set_content(ImageBytes(image, "JPG"), "image/jpeg");
        });
        StartServer();
        // The hook replaces FResults on each call rather than appending, so only FHandOvers
        // reveals a second hand-over.
        AppHooks.SearchResult = [this](QList<PVideoRec> &list) {
            ++FHandOvers;
            FResults.clear();
            for (PVideoRec video : list)
                FResults.emplace_back(video);
        };
    }

    // Sets what later /results requests receive; with a status other than 200 the page is still
    // sent as the body.
    void AnswerPage(const std::string &page, int status = 200)
    {
        std::lock_guard guard(FPageLock);
        FPage = page;
        FPageStatus = status;
    }

    // Starts a search and processes events until it has ended.
    void Search(const QString &words)
    {
        TVideoSearch::Start(words);
        // A failed ASSERT here ends only this helper, not the calling test.
        ASSERT_TRUE(PumpUntil([] { return !TVideoSearch::AnyRunning(); }));
    }

    // Absolute URL of a thumbnail on the local server, which the blue-image route answers.
    std::string Thumb(const std::string &id) const
    {
        return FServer.Url(QStringLiteral("/vi/%1/hq720.jpg").arg(QString::fromStdString(id))).toStdString();
    }

    // Guards FPage and FPageStatus, which server threads read while the test thread writes them.
    std::mutex FPageLock;
    std::string FPage;
    int FPageStatus = 200;
    // Counts calls of the SearchResult hook; tests that expect nothing found check that it stays
    // 0.
    int FHandOvers = 0;
    std::vector<TVideoRecPtr> FResults;
};

} // namespace

TEST(CutSearchResults, CutsTheArrayThatHoldsTheResults)
{
    // Every expected cut begins with "[{" and the quoted token, whatever precedes the token in the
    // page. It then runs to the bracket that brings the depth back to zero, and brackets inside
    // strings are not counted. With no closing bracket the last character is dropped, and with no
    // quoted token the result is empty.
    const struct
    {
        const char *Name;
        QString Page;
        QString Cut;
    } cases[] = {
        {"ends at the closing bracket", QStringLiteral(R"(x = {"a":[{"itemSectionRenderer":{"contents":[1,[2]]}},{"b":3}]}; y = [4])"),
         QStringLiteral(R"([{"itemSectionRenderer":{"contents":[1,[2]]}},{"b":3}])")},
        {"brackets in strings do not count", QStringLiteral(R"([{"itemSectionRenderer":{"t":"] [ ]]"}}] tail])"),
         QStringLiteral(R"([{"itemSectionRenderer":{"t":"] [ ]]"}}])")},
        {"an escaped quote stays in the string", QStringLiteral(R"([{"itemSectionRenderer":{"t":"say \"]\" now"}}] tail])"),
         QStringLiteral(R"([{"itemSectionRenderer":{"t":"say \"]\" now"}}])")},
        {"an escaped backslash ends before the quote", QStringLiteral(R"([{"itemSectionRenderer":{"t":"C:\\"}}] tail])"),
         QStringLiteral(R"([{"itemSectionRenderer":{"t":"C:\\"}}])")},
        {"the first token counts", QStringLiteral(R"({"itemSectionRenderer":[]}, {"itemSectionRenderer":[9]}] x)"),
         QStringLiteral(R"([{"itemSectionRenderer":[]}, {"itemSectionRenderer":[9]}])")},
        {"never closed: all but the last character", QStringLiteral(R"(["itemSectionRenderer":[1,2)"),
         QStringLiteral(R"([{"itemSectionRenderer":[1,)")},
        {"no token", QStringLiteral(R"({"itemSection":[1]})"), QString()},
        {"unquoted token", QStringLiteral(R"({itemSectionRenderer:[1]})"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // The cut comes back as UTF-8 bytes and is read back into a QString for the comparison.
        EXPECT_EQ(QString::fromUtf8(CutSearchResults(c.Page)), c.Cut);
    }
}

TEST_F(VideoSearchTest, HandsOverTheFirst32VideosWithThumbnails)
{
    std::vector<std::string> entries;
    // A shelf entry whose title holds brackets: it must neither end the cut nor become a record.
    entries.push_back(R"({"shelfRenderer":{"title":{"simpleText":"Latest ] from [ channel"}}})");
    // The title is expected to be cut at its first " | ", keeping the brackets and escaped quotes.
    // The query on the thumbnail URL must be dropped before the fetch.
    entries.push_back(VideoEntry("first000000", R"(Rock ] [ \"live\" | Official Video | HD)", Thumb("first000000") + "?sqp=-oaymw&rs=AOn4"));
    entries.push_back(VideoEntry("live0000000", "Live now", Thumb("live0000000"), true));
    entries.push_back(VideoEntry("nothumb0000", "No thumbnail", ""));
    // IDs video000003 to video000039 continue the record numbering, so the record at index i
    // carries "video" followed by i padded to six digits. For example, i = 7 gives video000007. A
    // radio entry after every fifth video must be skipped.
    for (int i = 3; i < 40; ++i) {
        const std::string id = QStringLiteral("video%1").arg(i, 6, 10, QLatin1Char('0')).toStdString();
        entries.push_back(VideoEntry(id, "Video " + std::to_string(i), Thumb(id) + "?x=" + std::to_string(i)));
        if (i % 5 == 0)
            entries.push_back(R"({"radioRenderer":{"playlistId":"RD]"}})");
    }
    AnswerPage(ResultsPage(entries));

    Search(QStringLiteral("rock"));
    // A single hand-over of 32 records, although the page holds 40 video entries.
    ASSERT_EQ(FHandOvers, 1);
    ASSERT_EQ(FResults.size(), 32u);

    const TVideoRec &first = *FResults[0];
    EXPECT_EQ(first.ID, QStringLiteral("first000000"));
    EXPECT_EQ(first.Title, QStringLiteral("Rock ] [ \"live\""));
    // The length comes from the accessibility label, not from the short "3:02" text.
    EXPECT_EQ(first.Length, QStringLiteral("3 minutes, 2 seconds"));
    EXPECT_FALSE(first.Live);
    EXPECT_EQ(first.ViewCount, QStringLiteral("1,234 views"));
    EXPECT_EQ(first.PublishedTime, QStringLiteral("2 years ago"));
    // Only the relative text is kept; no date is derived from "2 years ago".
    EXPECT_FALSE(first.DateTime.isValid());
    // The 480 by 360 picture arrives as 80 by 45, with no red bottom row because this video is not
    // live.
    EXPECT_EQ(first.Thumbnail.size(), QSize(80, 45));
    EXPECT_FALSE(RowIsRed(first.Thumbnail, 44));

    const TVideoRec &live = *FResults[1];
    EXPECT_TRUE(live.Live);
    EXPECT_EQ(live.Length, QString());
    EXPECT_EQ(live.PublishedTime, QString());
    // A live record gets the red bar in its two bottom rows, 43 and 44, while row 42 keeps the
    // picture.
    EXPECT_TRUE(RowIsRed(live.Thumbnail, 43));
    EXPECT_TRUE(RowIsRed(live.Thumbnail, 44));
    EXPECT_FALSE(RowIsRed(live.Thumbnail, 42));

    // The entry without a thumbnail keeps its place, with a null image.
    EXPECT_TRUE(FResults[2]->Thumbnail.isNull());
    EXPECT_EQ(FResults[2]->Title, QStringLiteral("No thumbnail"));

    // Page order, video entries only, cut at 32.
    for (size_t i = 3; i < FResults.size(); ++i)
        EXPECT_EQ(FResults[i]->ID, QStringLiteral("video%1").arg(i, 6, 10, QLatin1Char('0')));

    // Thumbnails are fetched without their query, and only for the records kept.
    std::vector<std::string> thumbnails;
    for (const auto &request : FServer.Requests()) {
        if (request.Path.rfind("/vi/", 0) == 0)
            thumbnails.push_back(request.Target);
    }
    // 31 fetches: the 32 records kept, less the one without a URL. None are made for the eight
    // videos beyond the cut.
    EXPECT_EQ(thumbnails.size(), 31u);
    for (const std::string &target : thumbnails)
        EXPECT_EQ(target.find('?'), std::string::npos) << target;
    EXPECT_EQ(ErrorLineCount(), 0);
}

// The colour of the i-th thumbnail, so that a picture in the wrong record shows.
QRgb ThumbnailColour(int i)
{
    // For i from 0 to 35, red 7*i stays within 0..245 and green 255-7*i within 10..255, so each
    // index gets its own colour. For example, i = 20 gives (140, 115, 128).
    return qRgb(7 * i, 255 - 7 * i, 128);
}

TEST_F(VideoSearchTest, ThumbnailsComeTogetherEachToItsOwnRecord)
{
    // /slow/<i>/<kind>.png answers once 8 requests wait together (or every one has come), the
    // later entries sooner: the answers end in another order than the page's.
    std::mutex lock;
    // Shared with the server threads and only touched under lock.
    std::condition_variable changed;
    int inFlight = 0;
    int mostInFlight = 0;
    int arrived = 0;
    const int expected = 31; // 32 kept, one of them on another host
    FServer.Http().Get(R"(/slow/(\d+)/(\w+)\.png)",
                       [&](const httplib::Request &request, httplib::Response &response) {
                           // The number in the path is the entry's index, which picks both the
                           // colour and the delay.
                           const int i = std::stoi(request.matches[1]);
                           {
                               std::unique_lock guard(lock);
                               ++arrived;
                               // Records the largest number of requests held at once; the test
                               // expects exactly 8.
                               mostInFlight = std::max(mostInFlight, ++inFlight);
                               changed.notify_all();
                               // Each request waits until 8 wait together or all 31 have arrived,
                               // so reaching 8 at once is observable. The wait is bounded at 20
                               // seconds.
                               changed.wait_for(guard, std::chrono::seconds(20), [&] {
                                   return inFlight >= 8 || arrived >= expected;
                               });
                           }
                           // Index 0 sleeps 80 ms and index 35 only 10 ms, so the answers finish
                           // out of page order.
                           std::this_thread::sleep_for(std::chrono::milliseconds(2 * (40 - i)));
                           if (request.matches[2] == "missing") {
                               response.status = 404;
                           } else if (request.matches[2] == "broken") {
                               response.set_content("no image", "image/png");
                           } else {
                               QImage image(160, 120, QImage::Format_RGB32);
                               image.fill(ThumbnailColour(i));
                               response.set_content(ImageBytes(image), "image/png");
                           }
                           std::lock_guard guard(lock);
                           // Decremented only after the response is built, so inFlight counts
                           // requests still being served.
                           --inFlight;
                       });
    // The host that never answers ends its request by the read time-out, which a loaded
    // machine must not reach for the slow answers of the others.
    TSilentHost silent;
    Options->Connection()->SetReadTimeout(5000);

    std::vector<std::string> entries;
    // 36 entries: index 5 answers 404, index 9 sends bytes that are no image, index 14 points at
    // the silent host, and index 20 is live. Only the first 32 are kept, so entries 32 to 35 are
    // never fetched.
    for (int i = 0; i < 36; ++i) {
        const std::string kind = i == 5 ? "missing" : i == 9 ? "broken" : "ok";
        std::string url =
            FServer.Url(QStringLiteral("/slow/%1/").arg(i)).toStdString() + kind + ".png";
        if (i == 14)
            url = silent.Origin().toStdString() + "/never.png";
        entries.push_back(
            VideoEntry(QStringLiteral("video%1").arg(i, 6, 10, QLatin1Char('0')).toStdString(),
                       "Video", url, i == 20));
    }
    AnswerPage(ResultsPage(entries));

    Search(QStringLiteral("many"));
    ASSERT_EQ(FHandOvers, 1);
    ASSERT_EQ(FResults.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        const TVideoRec &video = *FResults[size_t(i)];
        EXPECT_EQ(video.ID, QStringLiteral("video%1").arg(i, 6, 10, QLatin1Char('0')));
        if (i == 5 || i == 9 || i == 14) {
            // Not found, not an image, no answer in time: only this record has no picture.
            EXPECT_TRUE(video.Thumbnail.isNull());
        } else {
            ASSERT_EQ(video.Thumbnail.size(), QSize(80, 45));
            // The pixel at (40, 20) lies above the live bar, so its colour shows whose picture
            // landed in this record.
            EXPECT_EQ(video.Thumbnail.pixel(40, 20), ThumbnailColour(i));
            // Only record 20, the live one, has the red bottom row.
            EXPECT_EQ(RowIsRed(video.Thumbnail, 44), i == 20);
        }
    }
    // The counters are read under the same lock the handlers write them under.
    std::lock_guard guard(lock);
    // Exactly 31 arrivals: each kept record on this server was fetched once, and nothing beyond
    // them.
    EXPECT_EQ(arrived, expected);
    EXPECT_EQ(mostInFlight, 8);
    EXPECT_EQ(ErrorLineCount(), 0);
}

TEST_F(VideoSearchTest, CancelAllStopsEveryThumbnailAtOnce)
{
    TSilentHost silent;
    // No time-outs at all: only the cancel can end these requests.
    Options->Connection()->SetConnectionTimeout(0);
    Options->Connection()->SetReadTimeout(0);
    std::vector<std::string> entries;
    // Twelve thumbnails, all on the silent host, which is more than the 8 the search runs at once
    // to one host.
    for (int i = 0; i < 12; ++i)
        entries.push_back(
            VideoEntry("video" + std::to_string(i), "Video",
                       silent.Origin().toStdString() + "/vi/" + std::to_string(i) + ".jpg"));
    AnswerPage(ResultsPage(entries));
    TVideoSearch::Start(QStringLiteral("closing"));
    ASSERT_TRUE(silent.WaitForConnection(8));

    // The option store is deleted right after CancelAll and before WaitForAll, so the cancelled
    // fetches must not touch it while they wind down.
    TVideoSearch::CancelAll();
    delete Options;
    Options = nullptr;
    TVideoSearch::WaitForAll();
    // Delivers any hand-over still queued for the main thread; none is expected.
    QCoreApplication::processEvents();
    EXPECT_EQ(FHandOvers, 0);
    // At most 8 at a time to one host; the others never started.
    EXPECT_EQ(silent.Connections(), 8);
    EXPECT_EQ(ErrorLineCount(), 0);
}

TEST_F(VideoSearchTest, WordsReachTheSiteAsOneQueryValue)
{
    // A 404 ends each search without records, so only the request itself is checked.
    AnswerPage("", 404);
    const struct
    {
        QString Words;
        std::string Encoded;
    } cases[] = {
        {QStringLiteral("rock & roll"), "q=rock%20%26%20roll"},
        {QStringLiteral("C#"), "q=C%23"},
        {QStringLiteral("a+b=c"), "q=a%2Bb%3Dc"},
        {QStringLiteral("100%25"), "q=100%2525"},
        {QStringLiteral("\u65E5\u672C caf\u00E9"), "q=%E6%97%A5%E6%9C%AC%20caf%C3%A9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Words.toStdString());
        Search(c.Words);
        // Holds every /results request so far; the last one belongs to the current case.
        const auto requests = FServer.RequestsTo("/results");
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().Target, "/results?" + c.Encoded);
        // The decoded query must hold exactly one parameter, q, carrying the words unchanged.
        EXPECT_EQ(requests.back().Params.size(), 1u);
        EXPECT_EQ(requests.back().Params.find("q")->second, c.Words.toStdString());
    }
    EXPECT_EQ(FHandOvers, 0);
}

TEST_F(VideoSearchTest, NothingFoundHandsNothingOver)
{
    const struct
    {
        const char *Name;
        QString Words;
        std::string Page;
        int Status;
    } cases[] = {
        {"empty words", QString(), ResultsPage({VideoEntry("aaaaaaaaaaa", "A", "")}), 200},
        {"page not found", QStringLiteral("x"), ResultsPage({VideoEntry("aaaaaaaaaaa", "A", "")}), 404},
        {"no results section", QStringLiteral("x"), R"(<html>{"contents":[{"videoRenderer":{}}]}</html>)", 200},
        {"cut is not JSON", QStringLiteral("x"), R"(<script>a = [{"itemSectionRenderer": oops ]</script>)", 200},
        {"no video entries", QStringLiteral("x"), ResultsPage({R"({"shelfRenderer":{}})"}), 200},
        {"contents not a list", QStringLiteral("x"), R"([{"itemSectionRenderer":{"contents":{"videoRenderer":{}}}}])", 200},
    };
    // Each case stops at a different step: no request sent, a failed request, no token to cut, a
    // cut that is not JSON, a section without video entries, and contents that are an object
    // instead of an array.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        AnswerPage(c.Page, c.Status);
        Search(c.Words);
        EXPECT_EQ(FHandOvers, 0);
    }
    // The empty words sent nothing; the others one page request each.
    EXPECT_EQ(FServer.RequestsTo("/results").size(), std::size(cases) - 1);
    EXPECT_EQ(ErrorLineCount(), 0);
}

TEST_F(VideoSearchTest, CancelAllStopsAWaitingSearchSilently)
{
    TSilentHost silent;
    // Points the page request itself at the silent host, so the search waits on the results page.
    SetVideoSiteOrigin(silent.Origin());
    TVideoSearch::Start(QStringLiteral("never answered"));
    ASSERT_TRUE(silent.WaitForConnection());

    TVideoSearch::CancelAll();
    // From here the option store may go at once, as at shut-down.
    delete Options;
    Options = nullptr;
    // WaitForAll returns after the search has ended, so AnyRunning is already false right after
    // it.
    TVideoSearch::WaitForAll();
    EXPECT_FALSE(TVideoSearch::AnyRunning());
    // Delivers any hand-over queued for the main thread; none may arrive.
    QCoreApplication::processEvents();
    EXPECT_EQ(FHandOvers, 0);
    EXPECT_EQ(ErrorLineCount(), 0);
}

TEST_F(VideoSearchTest, ReleasedMainThreadGetsNoRecords)
{
    AnswerPage(ResultsPage({VideoEntry("aaaaaaaaaaa", "A", Thumb("aaaaaaaaaaa"))}));
    // As at shut-down: the main thread takes no more calls, and must not block on the search.
    ReleaseSynchronizeCalls();
    TVideoSearch::Start(QStringLiteral("late"));
    // WaitForAll must return even though the search cannot hand its records to the main thread.
    TVideoSearch::WaitForAll();
    QCoreApplication::processEvents();
    EXPECT_EQ(FHandOvers, 0);
    // The page was still fetched once; only the hand-over was left out.
    EXPECT_EQ(FServer.RequestsTo("/results").size(), 1u);
}
