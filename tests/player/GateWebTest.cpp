#include "DialogsMade.h"
#include "EndedLoads.h"
#include "GateViewTest.h"
#include "LocalPageServer.h"
#include "RequestRedirector.h"
#include "ViewClicks.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWebEngineSettings>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>

// A real web view, offscreen, showing test pages from a local server.
class GateWebTest : public GateViewTest
{
protected:
    GateWebTest() : GateViewTest(5) {}

    static void SetUpTestSuite()
    {
        Server = new TLocalPageServer(FixturePagesFolder());
        OtherPortServer = new TLocalPageServer(FixturePagesFolder());
    }
    static void TearDownTestSuite()
    {
        delete OtherPortServer;
        OtherPortServer = nullptr;
        delete Server;
        Server = nullptr;
    }

    // Every loss the view tells is recorded; a case that expects none leaves the list empty.
    void SetUp() override
    {
        GateViewTest::SetUp();
        Browser->SetOnPageLost(this, [this](const QString &Why) { Lost << Why; });
    }
    void TearDown() override
    {
        EXPECT_TRUE(Lost.isEmpty()) << Lost.join(u'\n').toStdString();
        GateViewTest::TearDown();
    }

    // Loads a test page and waits until the gate has answered its load report.
    void Open(const QString &page)
    {
        Browser->Navigate(Gate->PageURL(Server->URL(page)));
        ASSERT_TRUE(Called(QStringLiteral("Answered(1)")));
    }
    // A view of its own for the case, as the fixture makes it.
    void NewView()
    {
        Gate.reset();
        Browser = std::make_unique<TWebEngineBrowser>();
        Browser->resize(640, 360);
        Browser->show();
        Browser->SetOnPageLost(this, [this](const QString &Why) { Lost << Why; });
        Gate = std::make_unique<TSimpleGate>(&Receiver, Browser.get(), GateScheme, 5);
    }
    // The owner's part after a loss: a new gate, and the page loaded anew.
    void OpenAgain(const QString &page)
    {
        Gate = std::make_unique<TSimpleGate>(&Receiver, Browser.get(), GateScheme, 5);
        Receiver.Log().Calls.clear();
        Open(page);
    }
    // Waits until the view has told one loss, and takes it.
    QString TakeLoss()
    {
        if (!PumpUntil([this] { return !Lost.isEmpty(); }, 60000))
            return QStringLiteral("(none)");
        return Lost.takeFirst();
    }

    void RunInPage(const QString &script) { Browser->page()->runJavaScript(script); }
    // A value of the page, read with a script.
    QString PageValue(const QString &script)
    {
        auto value = std::make_shared<std::optional<QString>>();
        Browser->page()->runJavaScript(script,
                                       [value](const QVariant &v) { *value = v.toString(); });
        PumpUntil([&] { return value->has_value(); });
        return value->value_or(QString());
    }
    // The page of the outsider frame at the top left, the origin's other host name.
    QString WithOutsider(const QString &query) const
    {
        return QStringLiteral("gate.html?outsider=") +
               QString::fromLatin1(QUrl::toPercentEncoding(
                   Server->CrossOriginURL(QStringLiteral("outsider.html") + query)));
    }
    // What the outsider frame said last about Key.
    QString OutsiderSaid(const QString &Key)
    {
        return PageValue(QStringLiteral("String(said['%1'])").arg(Key));
    }
    // A click inside the outsider frame at the top left.
    testing::AssertionResult ClickIntoOutsider()
    {
        return ClickInView(Browser->focusProxy(), QPoint(100, 100),
                           [this] { return OutsiderSaid(QStringLiteral("pointed")); });
    }
    // The process of the view's page, ended by Signal.
    void EndPageProcess(int Signal)
    {
        const qint64 pid = Browser->page()->renderProcessPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), Signal), 0);
    }

    QStringList Lost;

    static TLocalPageServer *Server;
    // The same pages on another port of the same host: another origin.
    static TLocalPageServer *OtherPortServer;
};

TLocalPageServer *GateWebTest::Server = nullptr;
TLocalPageServer *GateWebTest::OtherPortServer = nullptr;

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

// The gate leaves every other navigation to the view, which lets embedded frames go where they
// will.
TEST_F(GateWebTest, AnEmbeddedFramesOwnNavigationPassesUntouched)
{
    Open(QStringLiteral("gate.html?frame"));
    Published.clear();
    RunInPage(QStringLiteral("frames[0].location.href = '/other.html'"));
    EXPECT_TRUE(PumpUntil([&] {
        return PageValue(QStringLiteral("frames[0].document.title")) ==
               QStringLiteral("other page");
    }));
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

// The view shows only the page it was sent to: nothing else replaces it, of any origin, the page
// server's own included, and the page goes on talking to its gate.
TEST_F(GateWebTest, NoOtherPageTakesThePagesPlace)
{
    const QString away = Server->CrossOriginURL(QStringLiteral("other.html"));
    TRequestRedirector redirector;
    redirector.AddRedirect(Server->URL(QStringLiteral("moved.html")), away);
    // Sent to the frame, which then sends the whole page there with no click: the origin of its
    // own request's Referer is all it needs to know.
    const auto frameSends = [&](const QString &to) {
        return [this, to] {
            ASSERT_TRUE(Called(QStringLiteral("Ping(101)")));
            RunInPage(QStringLiteral("frames[0].postMessage({go: '%1'}, '*')").arg(to));
        };
    };
    struct Row
    {
        const char *name;
        QString page;
        std::function<void()> leave;
    };
    const Row rows[] = {
        // A click inside the frame is the user gesture that lets it navigate the whole page.
        {"a frame of another origin sends the page to its own",
         WithOutsider(QStringLiteral("?away")),
         [&] {
             ASSERT_TRUE(Called(QStringLiteral("Ping(101)")));
             QTest::mouseClick(Browser->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
         }},
        {"a frame of another origin sends the page, with no click, to another page of the page's "
         "origin",
         WithOutsider(QString()), frameSends(Server->URL(QStringLiteral("other.html")))},
        {"a frame of another origin sends the page, with no click, to itself with a forged key",
         WithOutsider(QStringLiteral("?forged")),
         frameSends(Server->URL(QStringLiteral("gate.html?gate=forged")))},
        {"the page goes to another page of its origin", QStringLiteral("gate.html?own"),
         [&] { RunInPage(QStringLiteral("location.href = '/other.html'")); }},
        {"the page goes to a page of its host on another port", QStringLiteral("gate.html?port"),
         [&] {
             RunInPage(QStringLiteral("location.href = '%1'")
                           .arg(OtherPortServer->URL(QStringLiteral("other.html"))));
         }},
        {"the page reloads itself", QStringLiteral("gate.html?reload"),
         [&] { RunInPage(QStringLiteral("location.reload()")); }},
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
        ASSERT_EQ(PageValue(QStringLiteral("window.mark = 'here'")), QStringLiteral("here"));
        const TEndedLoads ended(Browser->page());
        row.leave();
        EXPECT_TRUE(PumpUntil([&] { return !ended.URLs.isEmpty(); }));
        EXPECT_EQ(Browser->url().toString(), page) << ended.URLs.join(u' ').toStdString();
        // Nothing was loaded again.
        EXPECT_EQ(PageValue(QStringLiteral("window.mark")), QStringLiteral("here"));
        RunInPage(QStringLiteral("send('Ping(7)')"));
        EXPECT_TRUE(Called(QStringLiteral("Ping(7)")));
    }
}

// What the web engine does not ask the view about, after a click inside a frame: the page blanked.
// The view tells its owner, which loads the page anew; the page's own change of its address is
// no such loss.
TEST_F(GateWebTest, APageTheViewCannotKeepIsReportedLost)
{
    QStringList &lost = Lost;
    Open(WithOutsider(QStringLiteral("?blank")));
    ASSERT_TRUE(Called(QStringLiteral("Ping(101)")));
    RunInPage(QStringLiteral("history.replaceState(null, '', location.pathname + '#moved')"));
    ASSERT_TRUE(PumpUntil([&] { return Browser->url().fragment() == QStringLiteral("moved"); }));

    // Clicked again while the frame has not seen the click: the web engine may drop one that
    // comes before it has placed the frame.
    ASSERT_TRUE(PumpUntil([&] {
        QTest::mouseClick(Browser->focusProxy(), Qt::LeftButton, {}, QPoint(100, 100));
        return PumpUntil([&] { return !lost.isEmpty(); }, 500);
    }));
    EXPECT_EQ(lost, QStringList{QStringLiteral("showed about:blank in place of its page")});
    // What the blank page goes on doing is no news. A second loss told would come within the
    // first gap of the pace (1 s): this waits for what must not come, well beyond.
    RunInPage(QStringLiteral("location.hash = 'on'"));
    ASSERT_TRUE(PumpUntil([&] { return Browser->url().fragment() == QStringLiteral("on"); }));
    EXPECT_FALSE(PumpUntil([&] { return lost.size() > 1; }, 3000));

    // Its owner loads the page anew, which talks to its gate again.
    OpenAgain(QStringLiteral("gate.html"));
    RunInPage(QStringLiteral("send('Ping(7)')"));
    EXPECT_TRUE(Called(QStringLiteral("Ping(7)")));
    EXPECT_EQ(lost.size(), 1);
    lost.clear();
}

// A page whose process ends, whatever ended it, is lost: the view says how, once, and its owner
// loads the page anew, into a new process.
TEST_F(GateWebTest, APageWhoseProcessEndsIsReportedLost)
{
    const struct
    {
        int Signal;
        const char *Why;
    } rows[] = {
        {SIGKILL, "lost its page, whose process was killed (signal 9)"},
        {SIGSEGV, "lost its page, whose process crashed (status 11)"},
    };
    Open(QStringLiteral("gate.html"));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Why);
        const qint64 before = Browser->page()->renderProcessPid();
        EndPageProcess(row.Signal);
        EXPECT_EQ(TakeLoss(), QLatin1String(row.Why));
        OpenAgain(QStringLiteral("gate.html"));
        EXPECT_NE(Browser->page()->renderProcessPid(), before);
        RunInPage(QStringLiteral("send('Ping(7)')"));
        EXPECT_TRUE(Called(QStringLiteral("Ping(7)")));
        EXPECT_TRUE(Lost.isEmpty()) << Lost.join(u'\n').toStdString();
    }
}

// A load of the page that fails shows the web engine's error page at the page's own address: the
// view tells it as a loss. Losses that come again at once are told ever later, not in a tight
// loop.
TEST_F(GateWebTest, APageThatFailsToLoadIsReportedLostAtASpacedPace)
{
    QString refusing;
    {
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        refusing = QStringLiteral("http://127.0.0.1:%1/gate.html").arg(gone.serverPort());
    }
    struct Row
    {
        const char *name;
        QString page;
        const char *why;
    };
    const Row rows[] = {
        {"nothing listens", refusing, "could not load its page: "},
        {"no such page", Server->URL(QStringLiteral("missing.html")), "could not load its page: "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        NewView(); // whose losses are spaced from the first
        QElapsedTimer sinceTold;
        qint64 gap = 0;
        for (int attempt = 0; attempt < 3; ++attempt) {
            // As an owner does: told, it loads the page anew at once.
            Browser->Navigate(Gate->PageURL(row.page));
            const QString why = TakeLoss();
            EXPECT_TRUE(why.startsWith(QLatin1String(row.why))) << why.toStdString();
            if (sinceTold.isValid()) {
                // 1 s after the first, 2 s after the second: never sooner, however busy.
                EXPECT_GE(sinceTold.elapsed(), gap + 900) << attempt;
                gap = gap == 0 ? 1000 : gap * 2;
            }
            sinceTold.start();
        }
        OpenAgain(QStringLiteral("gate.html"));
    }
}

// A page that stops answering (here its own script never returns) holds its process: the view
// notices, ends the process and tells the loss; the page loaded anew answers from a new one.
TEST_F(GateWebTest, APageThatStopsAnsweringIsEndedAndReportedLost)
{
    Open(QStringLiteral("gate.html"));
    const qint64 hung = Browser->page()->renderProcessPid();
    RunInPage(QStringLiteral("setTimeout(function () { for (;;) {} }, 0)"));
    EXPECT_EQ(TakeLoss(),
              QStringLiteral("had a page that did not answer for 8 s, whose process was ended"));
    OpenAgain(QStringLiteral("gate.html"));
    EXPECT_NE(Browser->page()->renderProcessPid(), hung);
    RunInPage(QStringLiteral("send('Ping(7)')"));
    EXPECT_TRUE(Called(QStringLiteral("Ping(7)")));
}

// A new page is never sent to a process that does not answer: Navigate ends it first, and the
// new page loads at once in a new one, with no loss to tell.
TEST_F(GateWebTest, ANewPageDoesNotWaitBehindAHungOne)
{
    Open(QStringLiteral("gate.html"));
    const qint64 hung = Browser->page()->renderProcessPid();
    RunInPage(QStringLiteral("for (;;) {}"));
    OpenAgain(QStringLiteral("gate.html"));
    EXPECT_NE(Browser->page()->renderProcessPid(), hung);
    RunInPage(QStringLiteral("send('Ping(7)')"));
    EXPECT_TRUE(Called(QStringLiteral("Ping(7)")));
}

// No page or frame opens a dialog box through the view, with or without a click: each would
// hold the whole program. Alerts are dropped, questions answered No, prompts cancelled, and the
// question whether to leave a page is answered Leave, so that the owner's new page loads.
TEST_F(GateWebTest, NoPageOrFrameOpensADialogBox)
{
    TDialogsMade dialogs(Browser.get());
    {
        SCOPED_TRACE("alerts, questions and prompts in a loop, with no click");
        Open(WithOutsider(QStringLiteral("?boxes")));
        ASSERT_TRUE(PumpUntil([&] {
            return OutsiderSaid(QStringLiteral("boxes")).section(u':', 0, 0).toInt() >= 3;
        }));
        EXPECT_EQ(OutsiderSaid(QStringLiteral("boxes")).section(u':', 1),
                  QStringLiteral("false:null"));
        RunInPage(QStringLiteral("send('Ping(7)')"));
        EXPECT_TRUE(Called(QStringLiteral("Ping(7)")));
    }
    {
        SCOPED_TRACE("a question before the page is left, after a click");
        OpenAgain(WithOutsider(QStringLiteral("?leave")));
        ASSERT_TRUE(ClickIntoOutsider());
        ASSERT_TRUE(PumpUntil(
            [&] { return OutsiderSaid(QStringLiteral("leave")) == QStringLiteral("armed"); }));
        OpenAgain(QStringLiteral("gate.html"));
    }
    EXPECT_EQ(dialogs.Made, QStringList());

    // The web engine's pickers: a file picker would ask from inside a page's call, a colour
    // picker is a dialog of the view itself, which closes as soon as it is made.
    const struct
    {
        const char *Input;
        QStringList Made;
    } pickers[] = {{"file", {}}, {"color", {QStringLiteral("QColorDialog")}}};
    for (const auto &picker : pickers) {
        SCOPED_TRACE(std::string("a click on a ") + picker.Input + " input");
        OpenAgain(WithOutsider(QLatin1Char('?') + QLatin1String(picker.Input)));
        ASSERT_TRUE(ClickIntoOutsider());
        ASSERT_TRUE(PumpUntil(
            [&] { return OutsiderSaid(QStringLiteral("clicks")) == QStringLiteral("1"); }));
        // The page's call comes after the web engine has handled what the click asked for.
        RunInPage(QStringLiteral("send('Ping(8)')"));
        ASSERT_TRUE(Called(QStringLiteral("Ping(8)")));
        EXPECT_TRUE(PumpUntil([&] { return dialogs.Made == picker.Made; }))
            << dialogs.Made.join(u' ').toStdString();
        EXPECT_TRUE(PumpUntil([&] {
            for (const QWidget *widget : QApplication::topLevelWidgets()) {
                if (qobject_cast<const QDialog *>(widget) && widget->isVisible())
                    return false;
            }
            return true;
        }));
        dialogs.Made.clear();
    }
}

// The view has no menu of its own (reload, back, save, open a link elsewhere), and no key or
// mouse button reloads it or moves it in its history.
TEST_F(GateWebTest, NoMenuKeyOrMouseButtonTakesThePageAway)
{
    Open(QStringLiteral("gate.html?first"));
    Gate = std::make_unique<TSimpleGate>(&Receiver, Browser.get(), GateScheme, 5);
    Receiver.Log().Calls.clear();
    Open(QStringLiteral("gate.html")); // one page to go back to
    ASSERT_EQ(PageValue(QStringLiteral("window.mark = 'here'")), QStringLiteral("here"));
    RunInPage(QStringLiteral(
        "document.addEventListener('contextmenu', function () { send('Ping(31)'); })"));
    const QString page = Browser->url().toString();

    // The web engine routes a click by where it knows the pointer to be: moved there first, and
    // clicked again if the page has not seen the click.
    RunInPage(QStringLiteral(
        "document.addEventListener('mousemove', function () { window.pointed = true; })"));
    QPoint at(200, 200);
    ASSERT_TRUE(PumpUntil([&] {
        at.rx() ^= 1;
        QTest::mouseMove(Browser->focusProxy(), at);
        return PumpUntil(
            [&] {
                return PageValue(QStringLiteral("String(window.pointed)")) ==
                       QStringLiteral("true");
            },
            200);
    }));
    ASSERT_TRUE(PumpUntil([&] {
        QTest::mouseClick(Browser->focusProxy(), Qt::RightButton, {}, at);
        return PumpUntil([&] { return Receiver.Log().Calls.contains(QStringLiteral("Ping(31)")); },
                         500);
    }));
    PageValue(QStringLiteral("1")); // one more trip to the page and back: a menu would be up by now
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    for (const QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<const QMenu *>(widget) && widget->isVisible());

    for (const QKeySequence &keys :
         {QKeySequence(QKeySequence::Refresh), QKeySequence(Qt::CTRL | Qt::Key_R),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), QKeySequence(QKeySequence::Back),
          QKeySequence(QKeySequence::Forward), QKeySequence(Qt::Key_Backspace)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        QTest::keySequence(Browser->focusProxy(), keys);
    }
    for (const Qt::MouseButton button : {Qt::BackButton, Qt::ForwardButton}) {
        SCOPED_TRACE(int(button));
        QTest::mouseClick(Browser->focusProxy(), button, {}, QPoint(200, 200));
    }
    RunInPage(QStringLiteral("send('Ping(32)')"));
    ASSERT_TRUE(Called(QStringLiteral("Ping(32)")));
    EXPECT_EQ(PageValue(QStringLiteral("window.mark")), QStringLiteral("here"));
    EXPECT_EQ(Browser->url().toString(), page);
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
