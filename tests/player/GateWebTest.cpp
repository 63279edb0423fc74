#include "EndedLoads.h"
#include "GateViewTest.h"
#include "LocalPageServer.h"
#include "RequestRedirector.h"

#include <QTest>
#include <QWebEngineSettings>

#include <functional>

// A real web view, offscreen, showing test pages from a local server.
class GateWebTest : public GateViewTest
{
protected:
    GateWebTest() : GateViewTest(5) {}

    static void SetUpTestSuite() { Server = new TLocalPageServer(FixturePagesFolder()); }
    static void TearDownTestSuite()
    {
        delete Server;
        Server = nullptr;
    }

    // Loads a test page and waits until the gate has answered its load report.
    void Open(const QString &page)
    {
        Browser->Navigate(Gate->PageURL(Server->URL(page)));
        ASSERT_TRUE(Called(QStringLiteral("Answered(1)")));
    }

    void RunInPage(const QString &script) { Browser->page()->runJavaScript(script); }

    static TLocalPageServer *Server;
};

TLocalPageServer *GateWebTest::Server = nullptr;

TEST_F(GateWebTest, LoadReportIsAnsweredByTheGateAndNotDispatched)
{
    Open(QStringLiteral("gate.html"));
    EXPECT_TRUE(Gate->Loaded());
    EXPECT_EQ(Published.first(), QStringLiteral("ScriptLoaded_5"));
    EXPECT_FALSE(Receiver.Log().Calls.contains(QStringLiteral("ScriptLoaded()")));
}

TEST_F(GateWebTest, EventReachesTheMethodOnTheMainThreadWithConvertedArguments)
{
    Open(QStringLiteral("gate.html"));
    RunInPage(QStringLiteral("send(\"Mixed( 42 ,'it''s',%22TRUE%22,2.5)\")"));
    RunInPage(QStringLiteral("send(encodeURIComponent(\"MapCenterMoved('35.6','139.7')\"))"));
    EXPECT_TRUE(Called(QStringLiteral("Mixed(42|[it's]|true|2.5)")));
    EXPECT_TRUE(Called(QStringLiteral("MapCenterMoved([35.6]|[139.7])")));
    EXPECT_TRUE(Receiver.Log().AllOnMainThread);
}

TEST_F(GateWebTest, ReturnAnswerReachesTheCallback)
{
    Open(QStringLiteral("gate.html"));
    QStringList answers;
    Gate->CallScript(QStringLiteral("answer('True')"), [&](const QString &v) { answers << v; });
    ASSERT_TRUE(PumpUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QStringList{QStringLiteral("True")});
}

TEST_F(GateWebTest, RepeatWithinTwoSecondsIsDroppedAndLeavesThePageAlone)
{
    Open(QStringLiteral("gate.html"));
    const QUrl page = Browser->url();
    RunInPage(QStringLiteral("send('Ping(7)'); send('Ping(7)'); send('Ping(8)');"));
    ASSERT_TRUE(Called(QStringLiteral("Ping(8)")));
    // Navigations reach the gate in order, so both Ping(7) have been seen by now.
    EXPECT_EQ(Published.count(QStringLiteral("Ping(7)_5")), 1);
    EXPECT_TRUE(PumpUntil([] { return PageEventsInFlight() == 0; }));
    EXPECT_EQ(Receiver.Log().Calls.count(QStringLiteral("Ping(7)")), 1);
    // The repeat went on to the scheme's handler, which left the page as it was.
    RunInPage(QStringLiteral("send('Ping(9)')"));
    EXPECT_TRUE(Called(QStringLiteral("Ping(9)")));
    EXPECT_EQ(Browser->url(), page);
}

TEST_F(GateWebTest, OrdinaryNavigationPassesUntouched)
{
    Open(QStringLiteral("gate.html"));
    Published.clear();
    QList<bool> loaded;
    QObject::connect(Browser.get(), &QWebEngineView::loadFinished,
                     [&](bool ok) { loaded << ok; });
    RunInPage(QStringLiteral("location.href = '/other.html'"));
    // A navigation the gate refused reports a failed load too; wait for the page's own.
    ASSERT_TRUE(PumpUntil([&] { return loaded.contains(true); }));
    EXPECT_EQ(Browser->url(), QUrl(Server->URL(QStringLiteral("other.html"))));
    EXPECT_TRUE(Published.isEmpty());
}

TEST_F(GateWebTest, EmbeddedFrameCannotReachTheGate)
{
    Open(QStringLiteral("gate.html?frame"));
    RunInPage(QStringLiteral("frames[0].postMessage('try', '*')"));
    ASSERT_TRUE(Called(QStringLiteral("Ping(100)")));
    // The frame's try came before the page's Ping(100).
    EXPECT_FALSE(Published.contains(QStringLiteral("Ping(99)_5")));
    EXPECT_TRUE(PumpUntil([] { return PageEventsInFlight() == 0; }));
    EXPECT_FALSE(Receiver.Log().Calls.contains(QStringLiteral("Ping(99)")));
}

TEST_F(GateWebTest, ACrossOriginFrameCannotReachTheGateEvenAfterAClickInsideIt)
{
    Open(QStringLiteral("gate.html?outsider=") +
         QString::fromLatin1(
             QUrl::toPercentEncoding(Server->CrossOriginURL(QStringLiteral("outsider.html")))));
    ASSERT_TRUE(Called(QStringLiteral("Ping(101)")));
    QStringList answers;
    Gate->CallScript(QStringLiteral("void 0"), [&](const QString &v) { answers << v; });

    // A click inside the frame is the user gesture that lets it navigate the whole page: first
    // to an event, then to an answer.
    QTest::mouseClick(Browser->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_TRUE(Called(QStringLiteral("Ping(201)")));
    QTest::mouseClick(Browser->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_TRUE(Called(QStringLiteral("Ping(202)")));
    // Navigations reach the gate in order: the frame's came before the page's reports of them.
    EXPECT_FALSE(Published.contains(QStringLiteral("Ping(66)_5")));
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_TRUE(PumpUntil([] { return PageEventsInFlight() == 0; }));
    EXPECT_FALSE(Receiver.Log().Calls.contains(QStringLiteral("Ping(66)")));

    // The page's own answer still arrives.
    RunInPage(QStringLiteral("answer('True')"));
    ASSERT_TRUE(PumpUntil([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers, QStringList{QStringLiteral("True")});
}

// The view shows only pages of the origin it was sent to: nothing else replaces the page, which
// goes on talking to its gate.
TEST_F(GateWebTest, NoPageOfAnotherOriginTakesThePagesPlace)
{
    const QString away = Server->CrossOriginURL(QStringLiteral("other.html"));
    TRequestRedirector redirector;
    redirector.AddRedirect(Server->URL(QStringLiteral("moved.html")), away);
    struct Row
    {
        const char *name;
        QString page;
        std::function<void()> leave;
    };
    const Row rows[] = {
        // A click inside the frame is the user gesture that lets it navigate the whole page.
        {"a frame of another origin sends the page to its own",
         QStringLiteral("gate.html?outsider=") +
             QString::fromLatin1(QUrl::toPercentEncoding(
                 Server->CrossOriginURL(QStringLiteral("outsider.html?away")))),
         [&] {
             ASSERT_TRUE(Called(QStringLiteral("Ping(101)")));
             QTest::mouseClick(Browser->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
         }},
        {"the page's own address redirects to another origin", QStringLiteral("gate.html"),
         [&] { RunInPage(QStringLiteral("location.href = '/moved.html'")); }},
        // Back to the page of the row before, whose gate is gone; any frame may ask it.
        {"the view goes back in its history", QStringLiteral("gate.html?again"),
         [&] { RunInPage(QStringLiteral("history.back()")); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Gate = std::make_unique<TSimpleGate>(&Receiver, Browser.get(), GateScheme, 5);
        Receiver.Log().Calls.clear();
        Open(row.page);
        const QString page = Browser->url().toString();
        const TEndedLoads ended(Browser->page());
        row.leave();
        EXPECT_TRUE(PumpUntil([&] { return !ended.URLs.isEmpty(); }));
        EXPECT_EQ(Browser->url().toString(), page) << ended.URLs.join(u' ').toStdString();
        RunInPage(QStringLiteral("send('Ping(7)')"));
        EXPECT_TRUE(Called(QStringLiteral("Ping(7)")));
    }
}

// A view makes its page, and so starts the web engine, only when it is first used; the page it
// makes is its own (the one that plays without a click), whatever the first use was.
TEST(WebEngineBrowser, MakesItsOwnPageWhenFirstUsed)
{
    struct Row
    {
        const char *use;
        std::function<void(TWebEngineBrowser &)> first;
    };
    const Row rows[] = {
        {"navigate", [](TWebEngineBrowser &view) { view.Navigate(QStringLiteral("about:blank")); }},
        {"script", [](TWebEngineBrowser &view) { view.EvaluateJavaScript(QStringLiteral("1")); }},
        {"first showing", [](TWebEngineBrowser &view) { view.show(); }},
        {"page", [](TWebEngineBrowser &view) { view.page(); }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.use);
        // Hidden in a window on screen, as the map's view is in its tab at start.
        QWidget window;
        window.resize(320, 180);
        auto *view = new TWebEngineBrowser(&window);
        view->hide();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        view->Stop();
        EXPECT_EQ(view->findChild<QWebEnginePage *>(), nullptr);

        row.first(*view);
        const QList<QWebEnginePage *> pages = view->findChildren<QWebEnginePage *>();
        ASSERT_EQ(pages.size(), 1);
        EXPECT_EQ(view->page(), pages[0]);
        EXPECT_EQ(static_cast<QWebEngineView *>(view)->page(), pages[0]);
        const QWebEngineSettings *settings = pages[0]->settings();
        EXPECT_FALSE(settings->testAttribute(QWebEngineSettings::PlaybackRequiresUserGesture));
    }
}
