// The web view's rules that hold without a web engine: what its main frame may load, and how its
// recoveries from lost pages are spaced.

#include "WebBrowser.h"

#include "TestSupport.h"

#include <QUrl>
#include <chrono>
#include <vector>

TEST(MainFrameMayLoad, OnlyTheAddressGivenOnceOrTheGatesScheme)
{
    const QUrl given(QStringLiteral("http://localhost:8000/tetravue/Youtube_v5.html?gate=k1"));
    const struct
    {
        const char *Name;
        QString URL;
        bool LoadAllowed;
        bool May;
    } rows[] = {
        {"the address given, before its load", given.toString(), true, true},
        {"the address given again: a reload, a step back", given.toString(), false, false},
        {"another key", QStringLiteral("http://localhost:8000/tetravue/Youtube_v5.html?gate=k2"),
         true, false},
        {"no key", QStringLiteral("http://localhost:8000/tetravue/Youtube_v5.html"), true, false},
        {"a fragment added", given.toString() + QStringLiteral("#x"), true, false},
        {"another page of the origin",
         QStringLiteral("http://localhost:8000/tetravue/GoogleMaps_v4_en.html?gate=k1"), true,
         false},
        {"another port", QStringLiteral("http://localhost:8001/tetravue/Youtube_v5.html?gate=k1"),
         true, false},
        {"another host", QStringLiteral("http://127.0.0.1:8000/tetravue/Youtube_v5.html?gate=k1"),
         true, false},
        {"about:blank", QStringLiteral("about:blank"), true, false},
        {"a call to the gate", QStringLiteral("tetravue:PlayerReady#k1"), false, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(MainFrameMayLoad(QUrl(row.URL), given, row.LoadAllowed), row.May);
    }
}

// Losses that keep coming are told 1 s, 2 s, 4 s, ... up to 30 s apart; the first, and the
// first after a page that stayed a minute, at once.
TEST(RecoveryPace, SpacesLossesThatComeAgainAtOnce)
{
    using namespace std::chrono_literals;
    using TClock = TRecoveryPace::TClock;
    const TClock::time_point start;
    struct Loss
    {
        std::chrono::milliseconds NoticedAt; // since start
        std::chrono::milliseconds Wait;
    };
    const std::vector<Loss> losses = {
        {0ms, 0ms},           // told at 0
        {100ms, 900ms},       // at 1 s
        {1'100ms, 1'900ms},   // at 3 s
        {3'000ms, 4'000ms},   // at 7 s
        {7'050ms, 7'950ms},   // at 15 s
        {15'000ms, 16'000ms}, // at 31 s
        {31'000ms, 30'000ms}, // at 61 s: 30 s at the most
        {121'000ms, 0ms},     // the one before was told a minute ago: at once
        {121'500ms, 500ms},   // at 122 s: spaced afresh from 1 s
        {124'500ms, 0ms},     // noticed after its time: at once, at 124.5 s
        {124'600ms, 3'900ms}, // at 128.5 s
    };
    TRecoveryPace pace;
    for (const Loss &loss : losses) {
        SCOPED_TRACE(loss.NoticedAt.count());
        const auto wait = pace.WaitFor(start + loss.NoticedAt);
        EXPECT_EQ(wait, loss.Wait);
        pace.Told(start + loss.NoticedAt + wait);
    }
}
