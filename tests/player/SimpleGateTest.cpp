/*
 * Exercises the page gate by feeding navigations to a fake web view. It covers escape decoding,
 * the scheme check, publishing each message with the gate's tag on the message bus, the two-second
 * repeat filter, return answers to pending script callbacks, the first load report, the page key,
 * and the order and lifetime rules of delivery to the receiver. The fixture fixes the gate clock
 * to a value moved only by Advance, collects every published message through a spy, and opens a
 * gate with tag 3 on a freshly navigated page. Calls reach the receiver through the event loop, so
 * a test must Settle before it checks the receiver's log.
 */
#include "FakeWebBrowser.h"
#include "Globals.h"
#include "MessageBus.h"
#include "SimpleGateUnit.h"
#include "TestReceiver.h"
#include "TestSupport.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <map>

// Each row pairs an escaped input with the text URLDecode must give. The rows cover UTF-8 byte
// escapes, "%u" code-unit escapes including a surrogate pair, malformed escapes that swallow the
// characters after them, and text such as "+" that stays as it is.
TEST(URLDecode, EscapesAreDecodedAsUTF8)
{
    const struct
    {
        const char *Encoded;
        const char16_t *Decoded;
    } cases[] = {
        {"Ping%281%29", u"Ping(1)"},
        {"%E6%97%A5%e6%9c%ac", u"日本"},
        {"%u65E5%u672c", u"日本"},
        {"%uD83D%uDE00", u"😀"},
        {"%41%u0042%43", u"ABC"},
        {"a+b c", u"a+b c"},
        {"%zzb", u"b"},     // a bad escape goes with the two characters after it
        {"%u12G4x", u"x"},  // and a bad "%u" with the four after it
        {"%U0041", u"041"}, // only "%u" is the code-unit form
        {"a%4", u"a\x04"},  // a single digit at the end is still a number
        {"a%", u"a"},
        {"a%u4", u"a\x04"},
        {"%C3", u"\uFFFD"},      // an incomplete UTF-8 sequence
        {"%25u0041", u"%u0041"}, // decoded once only
        {"日%20本", u"日 本"},
        // A byte-order mark is a character of the text wherever its escapes stand.
        {"%EF%BB%BFa", u"\uFEFFa"},
        {"Text(%EF%BB%BF)", u"Text(\uFEFF)"},
        {"%uFEFF%EF%BB%BF", u"\uFEFF\uFEFF"},
    };
    for (const auto &c : cases) {
        // One loop checks every row, so the trace names the failing input in the test output.
        SCOPED_TRACE(c.Encoded);
        EXPECT_EQ(URLDecode(QString::fromUtf8(c.Encoded)), QStringView(c.Decoded).toString());
    }
}

class SimpleGateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // IsClosing is not a fixture member, so it is cleared here and again in TearDown; a test
        // that sets it would otherwise carry its closing state into the next test.
        IsClosing = false;
        // The starting value is arbitrary: the repeat filter only sees the gaps that Advance adds
        // to it.
        FNow = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
        // The gate reads time through this hook, so the repeat filter sees FNow rather than the
        // real clock; TearDown passes nullptr to give the real clock back.
        SetGateClock([this] { return FNow; });
        // Every message the gate publishes on the default manager lands in Published. Tests
        // compare it with the decoded message plus the gate's "_3" suffix.
        FSpy = TMessageManager::DefaultManager().SubscribeToMessage(
            [this](const QString &message) { Published << message; });
        // The scheme is stored in lower case; pages may write it in any case.
        Gate = std::make_unique<TSimpleGate>(&Receiver, &Browser, QStringLiteral("TetraVue"), 3);
        // The page must be loaded through PageURL before any Nav, because navigations that lack
        // the page's key are stopped and go no further.
        Open(*Gate);
    }

    void TearDown() override
    {
        // The gate is destroyed before settling, so events still queued can end while Receiver and
        // Browser exist; a false Settle means some event never ended.
        Gate.reset();
        EXPECT_TRUE(Settle());
        // The default manager outlives the fixture and the spy captures this, so the subscription
        // must be removed here.
        TMessageManager::DefaultManager().Unsubscribe(FSpy);
        SetGateClock(nullptr);
        IsClosing = false;
    }

    // Loads the gate's page into the web view, as the gate's creator does.
    void Open(const TSimpleGate &gate)
    {
        Browser.Navigate(
            gate.PageURL(QStringLiteral("http://127.0.0.1:8080/tetravue/Youtube_v5.html")));
    }
    // A navigation of the page's own scripts, with the key of the page's address. True when it
    // went on, false when the gate stopped it.
    bool Nav(const QString &url, bool mainFrame = true)
    {
        return Browser.PageSends(url, mainFrame);
    }
    // Only the fake clock moves; a negative value sets it back, as some repeat-filter cases need.
    void Advance(int ms) { FNow = FNow.addMSecs(ms); }
    // Lets every event in flight end.
    static bool Settle()
    {
        return PumpUntil([] { return PageEventsInFlight() == 0; });
    }
    QDateTime FNow;
    // Handle returned by SubscribeToMessage, kept only to unsubscribe in TearDown.
    int FSpy = 0;
    QStringList Published;
    TFakeWebBrowser Browser;
    TTestReceiver Receiver;
    // Held by unique_ptr so tests can destroy or replace it mid-test; declared after Browser and
    // Receiver, so it is destroyed before them.
    std::unique_ptr<TSimpleGate> Gate;
};

TEST_F(SimpleGateTest, OrdinaryNavigationPassesUntouched)
{
    // Nav returning false means the gate took the navigation; this first Ping(1) is also
    // remembered by the repeat filter.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:Ping(1)")));
    EXPECT_TRUE(Nav(QStringLiteral("http://127.0.0.1:8080/tetravue/Youtube_v5.html")));
    // The scheme inside the query of an http address does not count; only an address that starts
    // with the scheme is taken.
    EXPECT_TRUE(Nav(QStringLiteral("https://example.com/?u=tetravue:Ping(1)")));
    EXPECT_TRUE(Browser.PageNavigates(QStringLiteral("https://example.com/")));
    // The filter still remembers the last accepted navigation.
    Advance(500);
    // Only 500 ms after the first Ping(1), so the repeat is dropped and the navigation goes on:
    // true, and nothing new is published.
    EXPECT_TRUE(Nav(QStringLiteral("tetravue:Ping(1)")));
    EXPECT_EQ(Published, QStringList{QStringLiteral("Ping(1)_3")});
    // The fake browser counts stops made outside the gate's hook; none are allowed here.
    EXPECT_EQ(Browser.StopsOutsideHook, 0);
}

TEST_F(SimpleGateTest, SchemeNavigationsAreDecodedPublishedStoppedAndDispatched)
{
    const struct
    {
        const char *URL;
        const char *Published;
    } cases[] = {
        {"tetravue:PlayerReady", "PlayerReady_3"},
        {"TETRAVUE:PlayerReady", "PlayerReady_3"},
        {"tetravue:PlayerStateChanged%281%29", "PlayerStateChanged(1)_3"},
        {"%74etravue%3AOnError(150)", "OnError(150)_3"},
        {"tetravue:geocodeError(%27%E6%97%A5+x%27)", "geocodeError('日+x')_3"},
        {"tetravue:", "_3"},
        {"tetravue:NoSuchMethod(1)", "NoSuchMethod(1)_3"},
        {"tetravue:Secret()", "Secret()_3"},
        {"tetravue:Boom()", "Boom()_3"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.URL);
        Published.clear();
        // Two seconds between cases keep the repeat filter from dropping the second PlayerReady,
        // which differs from the first only in letter case.
        Advance(2000);
        EXPECT_FALSE(Nav(QString::fromUtf8(c.URL)));
        EXPECT_EQ(Published, QStringList{QString::fromUtf8(c.Published)});
    }
    // Every case was published and stopped, yet the expected log leaves out the empty name,
    // NoSuchMethod and Secret, which are not in the receiver's page methods. Quotes in
    // geocodeError's argument come out as the receiver's brackets.
    ASSERT_TRUE(Settle());
    // In the order sent. A failure inside a method ends there.
    EXPECT_EQ(Receiver.Log().Calls,
              (QStringList{QStringLiteral("PlayerReady()"), QStringLiteral("PlayerReady()"),
                           QStringLiteral("PlayerStateChanged(1)"), QStringLiteral("OnError(150)"),
                           QStringLiteral("geocodeError([日+x])"), QStringLiteral("Boom()")}));
    // Deliveries must run on the main thread even though they are queued.
    EXPECT_TRUE(Receiver.Log().AllOnMainThread);
}

TEST_F(SimpleGateTest, RepeatWithinTwoWholeSecondsIsLeftToTheWebView)
{
    const struct
    {
        const char *First;
        const char *Second;
        int GapMs;
        bool SecondTaken;
    } cases[] = {
        {"tetravue:Ping(1)", "tetravue:Ping(1)", 1500, false},
        {"tetravue:Ping(1)", "tetravue:Ping(1)", 1999, false},
        {"tetravue:Ping(1)", "tetravue:Ping(1)", 2000, true},
        {"tetravue:Ping(1)", "tetravue:Ping(1)", -1500, false}, // the clock was set back
        {"tetravue:Ping(1)", "tetravue:Ping(1)", -2000, true},
        {"tetravue:PING(1)", "TETRAVUE:ping(1)", 1000, false},
        {"tetravue:Ping%281%29", "tetravue:Ping(1)", 500, false},
        {"tetravue:Ping(1)", "tetravue:Ping(2)", 0, true},
        {"tetravue:return=1", "tetravue:return=1", 100, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.First << " " << c.Second << " " << c.GapMs);
        // A fresh gate per case starts the repeat filter empty; assigning it destroys the previous
        // gate.
        Gate = std::make_unique<TSimpleGate>(&Receiver, &Browser, GateScheme, 3);
        Open(*Gate);
        EXPECT_FALSE(Nav(QString::fromUtf8(c.First)));
        const qsizetype published = Published.size();
        // Per the table: a gap under 2000 ms in either direction drops the repeat, and exactly
        // 2000 takes it. Matching ignores letter case and compares decoded text, so "Ping%281%29"
        // repeats "Ping(1)". Ping(2) after Ping(1) is taken with no gap.
        Advance(c.GapMs);
        // Nav is false when the gate took the navigation, so it must equal the negation of
        // SecondTaken.
        EXPECT_EQ(Nav(QString::fromUtf8(c.Second)), !c.SecondTaken);
        EXPECT_EQ(Published.size() - published, c.SecondTaken ? 1 : 0);
    }
}

TEST_F(SimpleGateTest, RepeatDoesNotRenewTheRememberedTime)
{
    QList<int> taken;
    for (int i = 0; i < 9; ++i) {
        if (!Nav(QStringLiteral("tetravue:Ping(5)")))
            taken << i;
        Advance(500);
    }
    // Taken at 0, 2000 and 4000 ms. The dropped repeats at 500, 1000 and 1500 ms did not reset the
    // remembered time; had they done so, nothing after step 0 would be taken.
    EXPECT_EQ(taken, (QList<int>{0, 4, 8}));
}

TEST_F(SimpleGateTest, ReturnAnswerGoesToThePendingCallbackOnce)
{
    QStringList answers;
    const auto collect = [&](const QString &answer) { answers << answer; };
    // The script is run in the web view at once, and its callback waits for a "return="
    // navigation.
    Gate->CallScript(QStringLiteral("Do_toggleMute_Player()"), collect);
    EXPECT_EQ(Browser.Scripts, QStringList{QStringLiteral("Do_toggleMute_Player()")});

    // "RETURN" in any letter case hands the text after "=" to the pending callback and clears it.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:RETURN=True")));
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:return=False"))); // none pending: dropped, stopped
    EXPECT_EQ(answers, QStringList{QStringLiteral("True")});

    Gate->CallScript(QStringLiteral("a()"), collect);
    // An empty answer still reaches the callback, as an empty string.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:return=")));
    EXPECT_EQ(answers, (QStringList{QStringLiteral("True"), QString()}));
    // None of the return navigations was published.
    EXPECT_TRUE(Published.isEmpty());
}

TEST_F(SimpleGateTest, LaterScriptReplacesOrCancelsThePendingCallback)
{
    QStringList answers;
    Gate->CallScript(QStringLiteral("a()"), [&](const QString &v) { answers << QStringLiteral("a:") + v; });
    // The callback of b() replaces that of a(), so answer 1 goes to b.
    Gate->CallScript(QStringLiteral("b()"), [&](const QString &v) { answers << QStringLiteral("b:") + v; });
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:return=1")));
    Gate->CallScript(QStringLiteral("c()"), [&](const QString &v) { answers << QStringLiteral("c:") + v; });
    // A script with no callback cancels the one c() left pending, so answer 2 reaches no one.
    Gate->CallScript(QStringLiteral("d()"));
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:return=2")));
    EXPECT_EQ(answers, QStringList{QStringLiteral("b:1")});
}

TEST_F(SimpleGateTest, ACallbackMayAskForTheNextAnswer)
{
    QStringList answers;
    Gate->CallScript(QStringLiteral("first()"), [&](const QString &v) {
        answers << QStringLiteral("first:") + v;
        // The callback registered from inside a callback must survive it. Answer 2 reaching
        // "second" shows the slot is not cleared after the first callback returns.
        Gate->CallScript(QStringLiteral("second()"),
                         [&](const QString &w) { answers << QStringLiteral("second:") + w; });
    });
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:return=1")));
    // The next answer reaches the callback that the first one made.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:return=2")));
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:return=3"))); // none pending
    EXPECT_EQ(answers, (QStringList{QStringLiteral("first:1"), QStringLiteral("second:2")}));
    EXPECT_EQ(Browser.Scripts,
              (QStringList{QStringLiteral("first()"), QStringLiteral("second()")}));
}

TEST_F(SimpleGateTest, FirstLoadReportIsAnsweredByTheGateItself)
{
    QStringList answers;
    Gate->CallScript(QStringLiteral("a()"), [&](const QString &v) { answers << v; });
    // Cleared so that only the gate's own reply script is seen below.
    Browser.Scripts.clear();
    EXPECT_FALSE(Gate->Loaded());

    // The gate answers the first plain ScriptLoaded itself: it runs dontuseScriptGate() and marks
    // itself loaded. The report is published but does not reach the receiver, and it cancels the
    // callback that a() left pending.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:ScriptLoaded")));
    EXPECT_TRUE(Gate->Loaded());
    EXPECT_EQ(Published, QStringList{QStringLiteral("ScriptLoaded_3")});
    EXPECT_EQ(Browser.Scripts, QStringList{QStringLiteral("dontuseScriptGate()")});
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:return=x"))); // the answer cancelled it
    EXPECT_TRUE(answers.isEmpty());

    // A later plain report is answered again; one written as a call reaches the receiver.
    Advance(2000);
    // A plain report in lower case is answered again, so Scripts grows to 2. "ScriptLoaded()" with
    // brackets counts as a call and is dispatched instead.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:scriptloaded")));
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:ScriptLoaded()")));
    EXPECT_EQ(Published, (QStringList{QStringLiteral("ScriptLoaded_3"),
                                      QStringLiteral("scriptloaded_3"),
                                      QStringLiteral("ScriptLoaded()_3")}));
    EXPECT_EQ(Browser.Scripts.size(), 2);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Receiver.Log().Calls, QStringList{QStringLiteral("ScriptLoaded()")});
}

TEST_F(SimpleGateTest, FirstReportWithMoreTextCountsAsTheLoadReport)
{
    // On the first report, text after the name still makes it the load report. The published
    // message is cut to "ScriptLoaded_3" and nothing reaches the receiver.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:ScriptLoaded(v5)")));
    EXPECT_TRUE(Gate->Loaded());
    EXPECT_EQ(Published, QStringList{QStringLiteral("ScriptLoaded_3")});
    EXPECT_EQ(Browser.Scripts, QStringList{QStringLiteral("dontuseScriptGate()")});
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Receiver.Log().Calls.isEmpty());
}

TEST_F(SimpleGateTest, EachGateTakesOnlyMessagesEndingInItsWholeTag)
{
    // The fixture's gate is removed so that only the four peers below listen on the bus.
    Gate.reset();
    struct TPeer
    {
        TFakeWebBrowser Browser;
        TTestReceiver Receiver;
        std::unique_ptr<TSimpleGate> Gate;
    };
    // Tags whose texts end in one another's ("1" and "11") or share digits ("12") check that the
    // whole suffix after "_" must match.
    const int tags[] = {1, 11, 12, -1};
    // Map nodes never move, so the Receiver and Browser addresses given to each gate stay valid as
    // later peers are inserted.
    std::map<int, TPeer> peers;
    for (const int tag : tags)
        peers[tag].Gate = std::make_unique<TSimpleGate>(&peers[tag].Receiver, &peers[tag].Browser,
                                                         GateScheme, tag);
    // "_2" matches no gate, "Ping(3)" carries no tag, and "_011" is not 11. "SCRIPTLOADED_12"
    // reaches gate 12 as a load report, which is answered with a script rather than dispatched.
    for (const char *message : {"Ping(1)_1", "Ping(11)_11", "Ping(12)_12", "Ping(-1)_-1",
                                "Ping(2)_2", "Ping(3)", "Ping(4)_011", "SCRIPTLOADED_12"})
        TMessageManager::DefaultManager().SendMessage(QString::fromUtf8(message));
    ASSERT_TRUE(Settle());
    for (const int tag : tags) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(peers[tag].Receiver.Log().Calls,
                  QStringList{QStringLiteral("Ping(%1)").arg(tag)});
        EXPECT_EQ(peers[tag].Browser.Scripts.size(), tag == 12 ? 1 : 0);
    }
}

TEST_F(SimpleGateTest, ClosingStopsScriptsAndEventsButNotAnswers)
{
    QStringList answers;
    Gate->CallScript(QStringLiteral("a()"), [&](const QString &v) { answers << v; });
    // From here on, CallScript runs nothing, so b() never reaches the page.
    IsClosing = true;
    Gate->CallScript(QStringLiteral("b()"));
    EXPECT_EQ(Browser.Scripts, QStringList{QStringLiteral("a()")});

    EXPECT_FALSE(Nav(QStringLiteral("tetravue:ScriptLoaded")));
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:PlayerReady")));
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:return=ok")));
    // While closing, scheme navigations are still stopped and published, but the load report gets
    // no script and events are not dispatched.
    EXPECT_EQ(Published,
              (QStringList{QStringLiteral("ScriptLoaded_3"), QStringLiteral("PlayerReady_3")}));
    EXPECT_EQ(Browser.Scripts, QStringList{QStringLiteral("a()")});
    // Answers still reach a pending callback while closing.
    EXPECT_EQ(answers, QStringList{QStringLiteral("ok")});
    // Nothing was queued, so no event is left in flight even before settling.
    EXPECT_EQ(PageEventsInFlight(), 0);
}

TEST_F(SimpleGateTest, EventStartedBeforeClosingStillArrives)
{
    // The event was queued before closing began, so it is still delivered once the loop runs.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:PlayerStateChanged(2)")));
    IsClosing = true;
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Receiver.Log().Calls, QStringList{QStringLiteral("PlayerStateChanged(2)")});
}

TEST_F(SimpleGateTest, EmbeddedFrameNavigationsToTheSchemeAreStoppedAndGoNoFurther)
{
    // Scheme navigations from embedded frames, escaped or not, are stopped but neither published
    // nor answered; other frame addresses go on.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:Ping(1)"), false));
    EXPECT_FALSE(Nav(QStringLiteral("TETRAVUE%3Areturn=True"), false));
    EXPECT_TRUE(Nav(QStringLiteral("https://ads.example/frame.html"), false));
    EXPECT_TRUE(Published.isEmpty());
    // The frame's navigations left the repeat filter alone.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:Ping(1)")));
    // The main frame's Ping(1) is taken right after the frame's, so the frame's navigation was
    // never remembered by the filter.
    EXPECT_EQ(Published, QStringList{QStringLiteral("Ping(1)_3")});
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Receiver.Log().Calls, QStringList{QStringLiteral("Ping(1)")});
}

TEST_F(SimpleGateTest, PageURLCarriesAKeyOfTheGatesOwn)
{
    const QString key = Browser.PageKey();
    // The key is 32 lower-case hex digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch())
        << key.toStdString();
    EXPECT_EQ(
        Browser.Navigations,
        QStringList{QStringLiteral("http://127.0.0.1:8080/tetravue/Youtube_v5.html?gate=") + key});
    // The rest of the address stays as it was.
    EXPECT_EQ(Gate->PageURL(QStringLiteral("http://h/p.html?q=a%20b&r=1+2#old")),
              QStringLiteral("http://h/p.html?q=a%20b&r=1+2&gate=") + key + QStringLiteral("#old"));
    // Each gate's page address differs from the others' beyond its fragment, so that loading
    // it makes a new page.
    const TSimpleGate other(&Receiver, &Browser, GateScheme, 4);
    // A second gate on the same browser gets its own key, carried in the query so that loading the
    // address makes a new page.
    const QUrl otherURL(other.PageURL(QStringLiteral("http://h/p.html")));
    EXPECT_NE(QUrlQuery(otherURL).queryItemValue(PageKeyItem), key);
    EXPECT_TRUE(otherURL.fragment().isEmpty());
}

TEST_F(SimpleGateTest, NavigationsWithoutThePageKeyAreStoppedAndGoNoFurther)
{
    // A frame of another origin, which can make the whole page navigate after a click inside
    // it, cannot read the page's address and so does not know its key.
    QStringList answers;
    Gate->CallScript(QStringLiteral("a()"), [&](const QString &v) { answers << v; });
    // Taken with the page's key, so that this Ping(1) becomes the navigation the filter remembers.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:Ping(1)")));
    const QString key = Browser.PageKey();
    TFakeWebBrowser otherBrowser;
    const TSimpleGate other(&Receiver, &otherBrowser, GateScheme, 4);
    const QString otherKey = QUrlQuery(QUrl(other.PageURL(QStringLiteral("http://h/p.html"))))
                                 .queryItemValue(PageKeyItem);
    // Each forged address lacks this page's exact key after a single "#". The key is missing,
    // belongs to another gate, is upper-cased, cut short, lengthened, escaped as "%23" or followed
    // by another fragment.
    const QString forged[] = {
        QStringLiteral("tetravue:Ping(2)"),
        QStringLiteral("TETRAVUE%3APing(2)"),
        QStringLiteral("tetravue:Ping(2)#"),
        QStringLiteral("tetravue:Ping(2)#") + otherKey,
        QStringLiteral("tetravue:Ping(2)#") + key.toUpper(),
        QStringLiteral("tetravue:Ping(2)#") + key.chopped(1),
        QStringLiteral("tetravue:Ping(2)#") + key + QLatin1Char('0'),
        QStringLiteral("tetravue:Ping(2)%23") + key,
        QStringLiteral("tetravue:Ping(2)#") + key + QStringLiteral("#x"),
        QStringLiteral("tetravue:return=Forged"),
        QStringLiteral("tetravue:ScriptLoaded#") + otherKey,
    };
    for (const QString &url : forged) {
        SCOPED_TRACE(url.toStdString());
        EXPECT_FALSE(Browser.PageNavigates(url));
    }
    EXPECT_EQ(Published, QStringList{QStringLiteral("Ping(1)_3")});
    EXPECT_TRUE(answers.isEmpty());
    // The forged load report did not mark the gate loaded.
    EXPECT_FALSE(Gate->Loaded());
    // The filter remembers the page's own last navigation: a repeat of it is still dropped.
    EXPECT_TRUE(Nav(QStringLiteral("tetravue:Ping(1)")));
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:Ping(2)")));
    // The forged return did not use up a()'s callback, so this keyed answer still reaches it.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:return=True")));
    EXPECT_EQ(answers, QStringList{QStringLiteral("True")});
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Receiver.Log().Calls, (QStringList{QStringLiteral("Ping(1)"), QStringLiteral("Ping(2)")}));
}

TEST_F(SimpleGateTest, DestroyedGateIsReachedByNothing)
{
    QStringList answers;
    Gate->CallScript(QStringLiteral("a()"), [&](const QString &v) { answers << v; });
    Gate.reset();
    // The destroyed gate took its hook off the browser, so scheme navigations go on unstopped and
    // nothing is published.
    EXPECT_EQ(Browser.OnShouldStartLoadWithRequestOwner(), nullptr);
    EXPECT_TRUE(Nav(QStringLiteral("tetravue:Ping(1)")));
    EXPECT_TRUE(Nav(QStringLiteral("tetravue:return=x")));
    EXPECT_TRUE(Published.isEmpty());
    // Bus messages carrying the old gate's tag find no listener, whether plain events or a load
    // report.
    TMessageManager::DefaultManager().SendMessage(QStringLiteral("Ping(2)_3"));
    TMessageManager::DefaultManager().SendMessage(QStringLiteral("ScriptLoaded_3"));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Receiver.Log().Calls.isEmpty());
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(Browser.Scripts, QStringList{QStringLiteral("a()")});
}

TEST_F(SimpleGateTest, OldGateLeavesTheHookOfItsSuccessorAlone)
{
    // The successor hooks the same browser before the old gate is destroyed; the old gate's
    // destructor must leave the newer hook in place.
    auto next = std::make_unique<TSimpleGate>(&Receiver, &Browser, GateScheme, 3);
    Open(*next);
    Gate.reset();
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:Ping(1)")));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Receiver.Log().Calls, QStringList{QStringLiteral("Ping(1)")});
}

// They pile up while the main thread is busy (a load fetching on it, say) and must not overtake
// each other: the page reports a state only when it changes, so a stale one would stay shown.
TEST_F(SimpleGateTest, EventsOfOneGateReachItsReceiverInTheOrderSent)
{
    QStringList sent;
    for (int i = 0; i < 50; ++i) {
        // Two method names alternate, so order is checked across different methods and not only
        // within one.
        sent << (i % 2 == 0 ? QStringLiteral("PlayerStateChanged(%1)") : QStringLiteral("Ping(%1)"))
                    .arg(i);
        EXPECT_FALSE(Nav(QStringLiteral("tetravue:") + sent.back()));
    }
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Receiver.Log().Calls, sent);
}

TEST_F(SimpleGateTest, SlowCallHoldsUpOnlyTheEventsOfItsOwnGate)
{
    TFakeWebBrowser otherBrowser;
    TTestReceiver other;
    // A separate gate with its own tag and web view, whose events must not queue behind this
    // gate's.
    TSimpleGate otherGate(&other, &otherBrowser, GateScheme, 4);
    otherBrowser.Navigate(otherGate.PageURL(QStringLiteral("http://h/p.html")));
    // The first call runs an event loop of its own (as a message box does), during which the
    // other page sends two events: they arrive meanwhile, while this gate's next event waits
    // for the call to return.
    bool otherArrived = false;
    QStringList callsDuringTheSlowOne;
    // Runs inside the receiver's Ping(1) call, before that call returns to the gate.
    Receiver.AfterCall = [&](const QString &call) {
        if (call != QLatin1String("Ping(1)"))
            return;
        EXPECT_FALSE(otherBrowser.PageSends(QStringLiteral("tetravue:Ping(3)")));
        EXPECT_FALSE(otherBrowser.PageSends(QStringLiteral("tetravue:Ping(4)")));
        // The nested PumpUntil runs the event loop for up to 5000 ms. The other gate's two events
        // must arrive during it while this gate's Ping(2) still waits.
        otherArrived = PumpUntil([&] { return other.Log().Calls.size() == 2; }, 5000);
        callsDuringTheSlowOne = Receiver.Log().Calls;
    };
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:Ping(1)")));
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:Ping(2)")));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(otherArrived);
    // Ping(2) was held back until Ping(1) returned.
    EXPECT_EQ(callsDuringTheSlowOne, QStringList{QStringLiteral("Ping(1)")});
    EXPECT_EQ(Receiver.Log().Calls,
              (QStringList{QStringLiteral("Ping(1)"), QStringLiteral("Ping(2)")}));
    EXPECT_EQ(other.Log().Calls,
              (QStringList{QStringLiteral("Ping(3)"), QStringLiteral("Ping(4)")}));
}

TEST_F(SimpleGateTest, EventsOfAGateDestroyedBeforeTheirCallAreDropped)
{
    // Twenty events queued on this thread before any of them is delivered.
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(Nav(QStringLiteral("tetravue:Ping(%1)").arg(i)));
    // No call can have run yet: they all wait for this thread's event loop.
    Gate.reset();
    ASSERT_TRUE(Settle());
    // All twenty were dropped with the gate, none delivered.
    EXPECT_TRUE(Receiver.Log().Calls.isEmpty());
}

TEST_F(SimpleGateTest, ReceiverOwningItsGateIsNeverCalledAfterItsEnd)
{
    // The receiver owns its gate and destroys it in its own destructor, before the TTestReceiver
    // base goes.
    struct TOwner : TTestReceiver
    {
        TOwner(std::shared_ptr<TCallLog> log, TWebBrowser *browser)
            : TTestReceiver(std::move(log))
            , OwnGate(std::make_unique<TSimpleGate>(this, browser, GateScheme, 7))
        {
        }
        ~TOwner() override { OwnGate.reset(); }
        std::unique_ptr<TSimpleGate> OwnGate;
    };
    Gate.reset();
    auto log = std::make_shared<TCallLog>();
    // The log is shared, so the test can still count calls after the owner is gone.
    auto owner = std::make_unique<TOwner>(log, &Browser);
    Open(*owner->OwnGate);
    for (int i = 0; i < 40; ++i)
        EXPECT_FALSE(Nav(QStringLiteral("tetravue:Ping(%1)").arg(i)));
    // At least one call must have run, so that deliveries are midway when the owner is destroyed.
    ASSERT_TRUE(PumpUntil([&] { return !log->Calls.isEmpty(); }));
    owner.reset();
    const qsizetype callsAtEnd = log->Calls.size();
    ASSERT_TRUE(Settle());
    // No call reached the destroyed owner while the rest of the queue drained.
    EXPECT_EQ(log->Calls.size(), callsAtEnd);
}

TEST_F(SimpleGateTest, GateMayBeReplacedByTheCallOfItsOwnEvent)
{
    // As a player does on OnError: its reset frees the gate that is delivering the event.
    Receiver.AfterCall = [&](const QString &call) {
        if (call.startsWith(QLatin1String("OnError"))) {
            // Assigning Gate destroys the gate that is in the middle of delivering OnError; the
            // new gate must be opened so its page key is known.
            Gate = std::make_unique<TSimpleGate>(&Receiver, &Browser, GateScheme, 3);
            Open(*Gate);
        }
    };
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:OnError(150)")));
    ASSERT_TRUE(Settle());
    // The replacement gate takes and delivers events normally.
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:Ping(1)")));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Receiver.Log().Calls,
              (QStringList{QStringLiteral("OnError(150)"), QStringLiteral("Ping(1)")}));
}

TEST_F(SimpleGateTest, ResultCallbackMayDestroyTheGate)
{
    // The callback destroys the gate from inside its own answer handling.
    Gate->CallScript(QStringLiteral("a()"), [&](const QString &) { Gate.reset(); });
    EXPECT_FALSE(Nav(QStringLiteral("tetravue:return=True")));
    EXPECT_EQ(Gate, nullptr);
    // The gate's hook is gone from the browser as well.
    EXPECT_EQ(Browser.OnShouldStartLoadWithRequestOwner(), nullptr);
}
