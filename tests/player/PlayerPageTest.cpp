#include "GateViewTest.h"
#include "PageServer.h"
#include "PlayerApiStub.h"
#include "RequestRedirector.h"

#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

using TMode = TPlayerApiStub::TMode;

// The player page as the application serves it, in a real web view offscreen, with the video
// site's player API replaced by the stub.
class PlayerPageTest : public GateViewTest
{
protected:
    PlayerPageTest() : GateViewTest(2) {}

    static void SetUpTestSuite()
    {
        Pages = new TPageServer();
        ASSERT_TRUE(Pages->Start());
        Redirector = new TRequestRedirector();
        Stub = new TPlayerApiStub(*Redirector);
    }
    static void TearDownTestSuite()
    {
        delete Stub;
        delete Redirector;
        delete Pages;
    }

    void TearDown() override
    {
        Stub->HoldPlayerFrame(false);
        GateViewTest::TearDown();
    }

    // Opens the player page and waits until the page has the gate's answer to its load report
    // and has made its player (unless the site cannot be reached).
    void Open(TMode mode)
    {
        Stub->SetMode(mode);
        Browser->Navigate(
            Gate->PageURL(Pages->Url(QStringLiteral("/tetravue/Youtube_v5.html")).toString()));
        ASSERT_TRUE(PumpUntil([&] { return Gate->Loaded(); }));
        ASSERT_TRUE(PageHolds(QStringLiteral("gate.answered === true")));
        if (mode != TMode::Absent) {
            ASSERT_TRUE(PageHolds(QStringLiteral("YTStub.player !== null")));
        }
    }

    // Opens the page with a player that reports only what the test tells it to, and makes it
    // ready.
    void OpenReady()
    {
        Open(TMode::Manual);
        Eval(QStringLiteral("YTStub.ready()"));
        ASSERT_TRUE(Called(QStringLiteral("PlayerReady()")));
        Eval(QStringLiteral("YTStub.calls.length = 0"));
        Published.clear();
    }

    // Runs a script in the page and waits for its value. Scripts run in the order given, after
    // every script the gate has run before.
    QVariant Eval(const QString &script)
    {
        auto result = std::make_shared<std::optional<QVariant>>();
        Browser->page()->runJavaScript(script, [result](const QVariant &v) { *result = v; });
        EXPECT_TRUE(PumpUntil([&] { return result->has_value(); })) << script.toStdString();
        return result->value_or(QVariant());
    }

    bool PageHolds(const QString &condition)
    {
        return PumpUntil([&] { return Eval(condition).toBool(); });
    }

    // The page's calls of the player since the last clearing.
    QStringList PlayerCalls()
    {
        return Eval(QStringLiteral("YTStub.calls.join('\\n')"))
            .toString()
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static TPageServer *Pages;
    static TRequestRedirector *Redirector;
    static TPlayerApiStub *Stub;
};

TPageServer *PlayerPageTest::Pages = nullptr;
TRequestRedirector *PlayerPageTest::Redirector = nullptr;
TPlayerApiStub *PlayerPageTest::Stub = nullptr;

TEST_F(PlayerPageTest, LoadReportIsAnsweredThenPlayerReadyReachesTheReceiver)
{
    Open(TMode::Auto);
    ASSERT_TRUE(Called(QStringLiteral("PlayerReady()")));
    EXPECT_EQ(Published.mid(0, 2),
              (QStringList{QStringLiteral("ScriptLoaded_2"), QStringLiteral("PlayerReady_2")}));
    EXPECT_FALSE(Receiver.Log().Calls.contains(QStringLiteral("ScriptLoaded()")));
    EXPECT_TRUE(Redirector->Blocked().isEmpty()) << Redirector->Blocked().join(u' ').toStdString();
}

// The load report goes only once the page's own load has ended, so the view reports that load
// as the success it is; the report's refused navigation comes after it.
TEST_F(PlayerPageTest, TheViewReportsThePagesLoadAsSuccessful)
{
    QList<bool> loads;
    QObject::connect(Browser.get(), &QWebEngineView::loadFinished, Browser.get(),
                     [&](bool ok) { loads << ok; });
    Open(TMode::Auto);
    ASSERT_FALSE(loads.isEmpty());
    EXPECT_TRUE(loads.first());
}

// No script of the page, and so no frame it makes, can read the key from the page's address;
// the rest of the address stays as it was.
TEST_F(PlayerPageTest, TheKeyLeavesThePagesAddress)
{
    Stub->SetMode(TMode::Auto);
    const QString page = Pages->Url(QStringLiteral("/tetravue/Youtube_v5.html")).toString() +
                         QStringLiteral("?x=a%20b&y=1+2");
    Browser->Navigate(Gate->PageURL(page + QStringLiteral("#top")));
    ASSERT_TRUE(Called(QStringLiteral("PlayerReady()")));
    EXPECT_EQ(Eval(QStringLiteral("location.href")).toString(), page + QStringLiteral("#top"));
}

// A navigation during loading would cancel the load.
TEST_F(PlayerPageTest, EventsWaitForTheLoadOfThePage)
{
    Stub->SetMode(TMode::Manual);
    Stub->HoldPlayerFrame(true);
    Browser->Navigate(
        Gate->PageURL(Pages->Url(QStringLiteral("/tetravue/Youtube_v5.html")).toString()));
    ASSERT_TRUE(PageHolds(QStringLiteral("typeof YTStub == 'object' && YTStub.player !== null")));
    EXPECT_NE(Eval(QStringLiteral("YTStub.ready(); document.readyState")).toString(),
              QStringLiteral("complete"));
    Stub->HoldPlayerFrame(false);
    ASSERT_TRUE(Called(QStringLiteral("PlayerReady()")));
    EXPECT_EQ(Published.mid(0, 2),
              (QStringList{QStringLiteral("ScriptLoaded_2"), QStringLiteral("PlayerReady_2")}));
    EXPECT_TRUE(PageHolds(QStringLiteral("gate.answered === true")));
}

// The embedded player refuses a page whose requests carry no Referer.
TEST_F(PlayerPageTest, ScriptAndPlayerFrameRequestsCarryThePageOrigin)
{
    Open(TMode::Auto);
    const QString origin = Pages->Url(QStringLiteral("/")).toString();
    const QList<TPlayerApiStub::TRequest> requests = Stub->Requests();
    for (const QString &path : {QStringLiteral("/iframe_api"), QStringLiteral("/embed/")}) {
        SCOPED_TRACE(path.toStdString());
        const auto last = std::find_if(requests.rbegin(), requests.rend(),
                                       [&](const auto &request) { return request.Path == path; });
        ASSERT_NE(last, requests.rend());
        EXPECT_EQ(last->Referer, origin);
    }
}

TEST_F(PlayerPageTest, ScriptsReachThePlayerWithTheirArguments)
{
    OpenReady();
    struct Row
    {
        QString script;
        QStringList calls;
    };
    const Row rows[] = {
        {QStringLiteral("playVideo()"), {QStringLiteral("playVideo()")}},
        {QStringLiteral("pauseVideo()"), {QStringLiteral("pauseVideo()")}},
        {QStringLiteral("Do_setVolume_Player(30)"), {QStringLiteral("setVolume(30)")}},
        {QStringLiteral("Do_setVolume_Player(130)"), {QStringLiteral("setVolume(100)")}},
        {QStringLiteral("Do_setVolume_Player('loud')"), {}},
        {QStringLiteral(R"(loadVideo_Player("M7lc1UVf-VE",80,"medium"))"),
         {QStringLiteral("unMute()"), QStringLiteral("setVolume(80)"),
          QStringLiteral(
              R"(loadVideoById({"videoId":"M7lc1UVf-VE","suggestedQuality":"medium"}))")}},
        // Volume 0 is a muted start; the id arrives as the script string gives it.
        {QStringLiteral(R"(loadVideo_Player("a\"b\\c\u0001-_9",0,"hd1080"))"),
         {QStringLiteral("mute()"),
          QStringLiteral(
              R"(loadVideoById({"videoId":"a\"b\\c\u0001-_9","suggestedQuality":"hd1080"}))")}},
        {QStringLiteral("dontuseScriptGate()"), {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.script.toStdString());
        Gate->CallScript(row.script);
        EXPECT_EQ(PlayerCalls(), row.calls);
        Eval(QStringLiteral("YTStub.calls.length = 0"));
    }
}

TEST_F(PlayerPageTest, StateChangesAndErrorsReachTheReceiver)
{
    OpenReady();
    Eval(QStringLiteral("YTStub.state(1); YTStub.state(1); YTStub.state(-1); YTStub.error(150);"
                        "YTStub.state(3)"));
    ASSERT_TRUE(Called(QStringLiteral("PlayerStateChanged(3)")));
    // A state the page has reported already is not reported again.
    EXPECT_EQ(Published, (QStringList{QStringLiteral("PlayerStateChanged(1)_2"),
                                      QStringLiteral("PlayerStateChanged(-1)_2"),
                                      QStringLiteral("OnError(150)_2"),
                                      QStringLiteral("PlayerStateChanged(3)_2")}));
    EXPECT_TRUE(Called(QStringLiteral("OnError(150)")));
    EXPECT_TRUE(Called(QStringLiteral("PlayerStateChanged(-1)")));
    EXPECT_EQ(Receiver.Log().Calls.count(QStringLiteral("PlayerStateChanged(1)")), 1);
}

TEST_F(PlayerPageTest, MuteAnswersReachTheCallbackAlsoWhenRepeated)
{
    OpenReady();
    QStringList answers;
    const auto toggle = [&] {
        Gate->CallScript(QStringLiteral("Do_toggleMute_Player()"),
                         [&](const QString &answer) { answers << answer; });
        const qsizetype before = answers.size();
        return PumpUntil([&] { return answers.size() > before; });
    };
    ASSERT_TRUE(toggle());
    EXPECT_TRUE(Eval(QStringLiteral("YTStub.muted")).toBool());
    ASSERT_TRUE(toggle());
    EXPECT_FALSE(Eval(QStringLiteral("YTStub.muted")).toBool());
    // The user mutes in the player itself; the next toggle unmutes and gives the same answer
    // as the one before, which the gate would drop as a repeat if it came too soon.
    Eval(QStringLiteral("YTStub.setMuted(true)"));
    ASSERT_TRUE(toggle());
    EXPECT_EQ(answers, (QStringList{QStringLiteral("True"), QStringLiteral("False"),
                                    QStringLiteral("False")}));
    EXPECT_FALSE(Eval(QStringLiteral("YTStub.muted")).toBool());
}

TEST_F(PlayerPageTest, BurstOfEventsArrivesWholeAndInOrder)
{
    OpenReady();
    QStringList expected;
    for (int i = 0; i < 40; ++i) {
        expected << (i % 4 == 3 ? QStringLiteral("OnError(%1)")
                                : QStringLiteral("PlayerStateChanged(%1)"))
                        .arg(i);
    }
    Eval(QStringLiteral("for (var i = 0; i < 40; ++i) {"
                        "  if (i % 4 == 3) YTStub.error(i); else YTStub.state(i);"
                        "}"));
    ASSERT_TRUE(PumpUntil([&] { return Receiver.Log().Calls.size() >= 1 + expected.size(); }));
    QStringList published;
    for (const QString &text : expected)
        published << text + QStringLiteral("_2");
    EXPECT_EQ(Published, published);
    EXPECT_EQ(Receiver.Log().Calls.mid(1), expected);
}

// More than Chromium lets a page navigate in 10 seconds.
TEST_F(PlayerPageTest, LongRunOfEventsIsNotThrottled)
{
    OpenReady();
    Eval(QStringLiteral("for (var i = 0; i < 210; ++i) YTStub.state(i)"));
    EXPECT_TRUE(Called(QStringLiteral("PlayerStateChanged(209)")));
    EXPECT_EQ(Published.size(), 210);
}

TEST_F(PlayerPageTest, LoadBeforeReadyIsDoneWhenReady)
{
    Open(TMode::Manual);
    Eval(QStringLiteral("YTStub.calls.length = 0"));
    const QString early = QStringLiteral(R"(
        try {
            Do_setVolume_Player(20);
            loadVideo_Player("first567890", 40, "small");
            loadVideo_Player("M7lc1UVf-VE", 70, "large");
            playVideo();
            pauseVideo();
            'done';
        } catch (e) {
            String(e);
        })");
    EXPECT_EQ(Eval(early).toString(), QStringLiteral("done"));
    EXPECT_EQ(PlayerCalls(), QStringList());

    Eval(QStringLiteral("YTStub.ready()"));
    ASSERT_TRUE(Called(QStringLiteral("PlayerReady()")));
    // The last load wins, with its own volume.
    EXPECT_EQ(PlayerCalls(),
              (QStringList{
                  QStringLiteral("setVolume(20)"), QStringLiteral("unMute()"),
                  QStringLiteral("setVolume(70)"),
                  QStringLiteral(
                      R"(loadVideoById({"videoId":"M7lc1UVf-VE","suggestedQuality":"large"}))")}));
}

TEST_F(PlayerPageTest, WithoutTheSiteThePageReportsItsLoadAndScriptsStayHarmless)
{
    Open(TMode::Absent);
    const QString all = QStringLiteral(R"(
        try {
            playVideo();
            pauseVideo();
            Do_setVolume_Player(20);
            loadVideo_Player("M7lc1UVf-VE", 70, "large");
            dontuseScriptGate();
            'done';
        } catch (e) {
            String(e);
        })");
    EXPECT_EQ(Eval(all).toString(), QStringLiteral("done"));
    // A mute asked for before there is a player is kept for it and answered as such.
    QStringList answers;
    Gate->CallScript(QStringLiteral("Do_toggleMute_Player()"),
                     [&](const QString &answer) { answers << answer; });
    ASSERT_TRUE(PumpUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QStringList{QStringLiteral("True")});
    EXPECT_FALSE(Receiver.Log().Calls.contains(QStringLiteral("PlayerReady()")));
}

TEST_F(PlayerPageTest, PlayerFillsTheViewOnBlack)
{
    Open(TMode::Auto);
    EXPECT_EQ(Eval(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
              QStringLiteral("rgb(0, 0, 0)"));
    for (const QSize size : {QSize(640, 360), QSize(960, 540), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        Browser->resize(size);
        ASSERT_TRUE(PageHolds(QStringLiteral("innerWidth == %1 && innerHeight == %2")
                                  .arg(size.width())
                                  .arg(size.height())));
        EXPECT_EQ(Eval(QStringLiteral("var p = document.getElementById('player'),"
                                      "    r = p.getBoundingClientRect(),"
                                      "    d = document.documentElement;"
                                      "[p.tagName, r.left, r.top, r.width, r.height,"
                                      " d.scrollWidth, d.scrollHeight].join(' ')"))
                      .toString(),
                  QStringLiteral("IFRAME 0 0 %1 %2 %1 %2").arg(size.width()).arg(size.height()));
    }
}

// The players start videos from scripts, never from a click inside the page.
TEST_F(PlayerPageTest, ViewLetsThePagePlayWithoutAClick)
{
    Open(TMode::Auto);
    // A source that cannot play: the refusal tells which check stopped it, the source or the
    // missing click ("NotAllowedError").
    Eval(QStringLiteral("window.refusal = ''; new Audio('data:,').play().catch("
                        "function (e) { refusal = e.name; }); 0"));
    ASSERT_TRUE(PageHolds(QStringLiteral("refusal != ''")));
    EXPECT_EQ(Eval(QStringLiteral("refusal")).toString(), QStringLiteral("NotSupportedError"));
}
