#pragma once

// The keyword search of the video site: one thread per search. A search that finds at least
// one video calls AppHooks.SearchResult on the main thread, while its thread waits, with at
// most 32 records; the receiver takes over every record in the list. Searches may overlap;
// each hand-over replaces the last.

#include "HttpAccess.h"
#include "SharedTypes.h"

#include <QByteArray>
#include <QString>

#include <vector>

class TVideoSearch
{
public:
    // Starts a search for the words on its own thread. The search frees itself when done;
    // when it found at least one video, it hands the records over on the main thread.
    static void Start(const QString &Keyword);

    // Main thread, at shut-down before the option store is freed: stops every running search
    // at once. From its return on, no search reads an option, writes a log line or hands
    // records over; each frees its own records. It does not wait.
    static void CancelAll();
    // Waits until every search thread has ended. Call after CancelAll and after
    // ReleaseSynchronizeCalls (a search waiting for the main thread would wait forever).
    static void WaitForAll();
    // Whether any search thread is still running.
    static bool AnyRunning();

private:
    explicit TVideoSearch(const QString &Keyword);
    ~TVideoSearch();
    TVideoSearch(const TVideoSearch &) = delete;
    TVideoSearch &operator=(const TVideoSearch &) = delete;

    static void Run(TVideoSearch *Search);
    void Execute();
    void DoNow();
    QByteArray SearchVideos(const QString &Keyword);
    void Parse(const QByteArray &Text);
    void HandOver();

    QString FKeyword;
    std::vector<TVideoRecPtr> FList;
    QString FURL;
    int FSearchResultCount = 32;
    THttpCancel FCancel;
};

// The steps of a search that need no network, public for the benchmark.

// The JSON array that starts with the object holding the quoted "itemSectionRenderer" token,
// cut at the bracket that closes it, as UTF-8; empty when the page has no such token.
QByteArray CutSearchResults(const QString &Page);

struct TFoundVideo
{
    TVideoRecPtr Video;
    QString ThumbnailURL; // without its query part; empty when the entry has none
};
// Appends the video entries of a cut results text to Found, in page order, until it holds
// Limit; thumbnails are not fetched. What was appended before a failure stays.
void ParseSearchResults(const QByteArray &Text, int Limit, std::vector<TFoundVideo> &Found);
