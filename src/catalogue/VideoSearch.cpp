#include "VideoSearch.h"

#include "AppHooks.h"
#include "CommonUnit.h"
#include "JsonPath.h"
#include "MainThread.h"
#include "VideoInfo.h"
#include "VideoSite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QUrl>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

struct TSearchThreads
{
    std::mutex Lock;
    std::condition_variable Ended;
    std::set<TVideoSearch *> Running; // the searches that CancelAll can still reach
    int Count = 0;                    // threads not yet ended
};

TSearchThreads &SearchThreads()
{
    // Never freed: a cancelled search may still be ending while the process exits.
    static auto *threads = new TSearchThreads;
    return *threads;
}

// The cut's text is "[{" followed by the page from the token on; Rest is that part of the
// page. Returns how much of Rest the cut keeps: up to the bracket that closes the array
// opened by "[". Brackets inside JSON strings do not count; a quote preceded by an odd run
// of backslashes is escaped and does not end its string. The cut's last character is never
// examined: when the brackets never close, the cut is all of its text but that.
qsizetype ArrayEnd(QStringView Rest)
{
    const qsizetype last = Rest.size() - 1;
    int depth = 1;
    qsizetype at = 0;
    while (at < last) {
        const char16_t c = Rest[at].unicode();
        if (c == u'"') {
            // Strings are most of the page: jump to their closing quote.
            qsizetype close = at;
            for (;;) {
                close = Rest.indexOf(u'"', close + 1);
                if (close < 0)
                    return last;
                qsizetype backslashes = 0;
                while (Rest[close - 1 - backslashes] == u'\\')
                    ++backslashes;
                if (backslashes % 2 == 0)
                    break;
            }
            if (close >= last)
                return last;
            at = close + 1;
            continue;
        }
        if (c == u'[') {
            ++depth;
        } else if (c == u']' && --depth == 0) {
            return at + 1;
        }
        ++at;
    }
    return qMax<qsizetype>(last, 0);
}

QString TextAt(const QJsonValue &root, QStringView path)
{
    return JsonText(FindValue(root, path));
}

// The mark of a live stream: the thumbnail's two bottom rows in opaque red.
void MarkLive(QImage &thumbnail)
{
    QPainter painter(&thumbnail);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(0, thumbnail.height() - 2, thumbnail.width(), 2, QColor(255, 0, 0));
}

} // namespace

QByteArray CutSearchResults(const QString &Page)
{
    static const QString token = QStringLiteral("\"itemSectionRenderer\"");
    const qsizetype at = Page.indexOf(token);
    if (at < 0)
        return QByteArray();
    // Matched on the page itself and encoded once, without a copy of the page's tail.
    const QStringView rest = QStringView(Page).sliced(at);
    return QByteArrayLiteral("[{") + rest.first(ArrayEnd(rest)).toUtf8();
}

void ParseSearchResults(const QByteArray &Text, int Limit, std::vector<TFoundVideo> &Found)
{
    if (Text.isEmpty() || qsizetype(Found.size()) >= Limit)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(Text);
    if (!document.isArray())
        return;
    const QJsonValue contents = FindValue(QJsonValue(document.array()), u"[0].itemSectionRenderer.contents");
    if (!contents.isArray())
        return;
    const QJsonArray entries = contents.toArray();
    for (const QJsonValue &entry : entries) {
        const QJsonValue renderer = FindValue(entry, u"videoRenderer");
        if (renderer.isUndefined())
            continue;
        TFoundVideo found;
        found.Video = std::make_unique<TVideoRec>();
        TVideoRec &video = *found.Video;
        video.ID = TextAt(renderer, u"videoId");
        QString thumbnailURL = TextAt(renderer, u"thumbnail.thumbnails[0].url");
        found.ThumbnailURL = FetchToken(thumbnailURL, QStringLiteral("?"));
        QString title = TextAt(renderer, u"title.runs[0].text");
        video.Title = FetchToken(title, QStringLiteral(" | "));
        video.Length = TextAt(renderer, u"lengthText.accessibility.accessibilityData.label");
        video.Live = video.Length.isEmpty();
        video.ViewCount = TextAt(renderer, u"viewCountText.simpleText");
        video.PublishedTime = TextAt(renderer, u"publishedTimeText.simpleText");
        Found.push_back(std::move(found));
        if (qsizetype(Found.size()) >= Limit)
            break;
    }
}

TVideoSearch::TVideoSearch(const QString &Keyword)
    : FKeyword(Keyword)
    , FURL(VideoSiteOrigin() + QStringLiteral("/results?q=$KEYWORD$"))
{
}

TVideoSearch::~TVideoSearch() = default;

void TVideoSearch::Start(const QString &Keyword)
{
    // Runs in a button handler: nothing may escape into the event loop.
    TSearchThreads &threads = SearchThreads();
    TVideoSearch *search = nullptr;
    try {
        search = new TVideoSearch(Keyword);
        {
            std::lock_guard guard(threads.Lock);
            threads.Running.insert(search);
            ++threads.Count;
        }
        std::thread(&TVideoSearch::Run, search).detach();
    } catch (const std::exception &e) {
        if (search != nullptr) {
            {
                std::lock_guard guard(threads.Lock);
                if (threads.Running.erase(search) > 0)
                    --threads.Count;
            }
            delete search;
        }
        LogError(QStringLiteral("TVideoSearch.Create"), QString::fromUtf8(e.what()));
    }
}

void TVideoSearch::CancelAll()
{
    TSearchThreads &threads = SearchThreads();
    std::lock_guard guard(threads.Lock);
    for (TVideoSearch *search : threads.Running)
        search->FCancel.Cancel();
}

void TVideoSearch::WaitForAll()
{
    TSearchThreads &threads = SearchThreads();
    std::unique_lock guard(threads.Lock);
    threads.Ended.wait(guard, [&] { return threads.Count == 0; });
}

bool TVideoSearch::AnyRunning()
{
    TSearchThreads &threads = SearchThreads();
    std::lock_guard guard(threads.Lock);
    return threads.Count > 0;
}

void TVideoSearch::Run(TVideoSearch *Search)
{
    Search->Execute();
    TSearchThreads &threads = SearchThreads();
    {
        // Out of CancelAll's reach before it is freed.
        std::lock_guard guard(threads.Lock);
        threads.Running.erase(Search);
    }
    delete Search;
    {
        std::lock_guard guard(threads.Lock);
        --threads.Count;
    }
    threads.Ended.notify_all();
}

void TVideoSearch::Execute()
{
    // The thread's edge: nothing may escape it.
    try {
        DoNow();
    } catch (const std::exception &e) {
        if (!FCancel.Cancelled())
            LogError(QStringLiteral("TVideoSearch.Execute"), QString::fromUtf8(e.what()));
    } catch (...) {
    }
    // Records that were not handed over go with the list.
    FList.clear();
}

void TVideoSearch::DoNow()
{
    if (FKeyword.isEmpty())
        return;
    Parse(SearchVideos(FKeyword));
    if (!FList.empty())
        HandOver();
}

QByteArray TVideoSearch::SearchVideos(const QString &Keyword)
{
    if (Keyword.isEmpty())
        return QByteArray();
    try {
        // The words go out as one query value, so "&", "=", "+" and "#" stay part of them.
        QString url = FURL;
        url.replace(QStringLiteral("$KEYWORD$"), QString::fromLatin1(QUrl::toPercentEncoding(Keyword)));
        const QString page = GetTextFrom(url, &FCancel);
        if (page.isEmpty())
            return QByteArray();
        return CutSearchResults(page);
    } catch (const std::exception &e) {
        if (!FCancel.Cancelled())
            LogError(QStringLiteral("TVideoSearch.SearchVideos"), QString::fromUtf8(e.what()));
        return QByteArray();
    }
}

void TVideoSearch::Parse(const QByteArray &Text)
{
    std::vector<TFoundVideo> found;
    try {
        ParseSearchResults(Text, FSearchResultCount, found);
    } catch (const std::exception &e) {
        // The entries read before the failure are still listed.
        if (!FCancel.Cancelled())
            LogError(QStringLiteral("TVideoSearch.Parse"), QString::fromUtf8(e.what()));
    }
    // All at once: the search then takes about as long as its slowest thumbnails, not as long
    // as all of them one after another.
    QStringList thumbnails;
    for (const TFoundVideo &entry : found)
        thumbnails.append(entry.ThumbnailURL);
    GetStreamsFrom(
        thumbnails,
        [&found](qsizetype index, std::optional<QByteArray> answer) {
            SetSearchThumbnail(found[size_t(index)].Video.get(), answer);
        },
        &FCancel);
    if (FCancel.Cancelled())
        return;
    FList.reserve(found.size());
    for (TFoundVideo &entry : found) {
        TVideoRec &video = *entry.Video;
        if (video.Live && !video.Thumbnail.isNull())
            MarkLive(video.Thumbnail);
        FList.push_back(std::move(entry.Video));
    }
}

void TVideoSearch::HandOver()
{
    // Returns false without running once shut-down has released the main thread's calls;
    // the records then go with FList.
    SynchronizeCall([this] {
        // A search cancelled at close hands nothing to a window that is going away.
        if (FCancel.Cancelled() || !AppHooks.SearchResult)
            return;
        QList<PVideoRec> list;
        list.reserve(qsizetype(FList.size()));
        for (const TVideoRecPtr &video : FList)
            list.append(video.get());
        // From here on the receiver owns the records.
        for (TVideoRecPtr &video : FList)
            (void)video.release();
        FList.clear();
        AppHooks.SearchResult(list);
    });
}
