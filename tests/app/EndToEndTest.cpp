// The whole program in this process, as a user meets it: the main window, the video window with
// its four players on our real player page, the map tab on our real map page, and the files it
// leaves. The video site, its player script and the map servers are local stand-ins.

#include "Dialogs.h"
#include "DialogsMade.h"
#include "EndedLoads.h"
#include "FakeMapServices.h"
#include "FakeVideoSite.h"
#include "Globals.h"
#include "LocalServer.h"
#include "MainFormUnit.h"
#include "MessageBus.h"
#include "OptionsUnit.h"
#include "PlayerApiStub.h"
#include "ProgramFixture.h"
#include "ProgramUnit.h"
#include "RequestRedirector.h"
#include "SimpleGateUnit.h"
#include "TestSupport.h"
#include "VideoSite.h"
#include "ViewClicks.h"
#include "YoutubeCtrlUnit.h"
#include "YoutubeVideoFormUnit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const QString kId = QStringLiteral("dQw4w9WgXcQ");
// The desktop the restore tests start from: four videos, each with its own volume.
const QString kRestoredIds[4] = {kId, QStringLiteral("M7lc1UVf-VE"), QStringLiteral("9bZkp7q19f0"),
                                 QStringLiteral("kJQP7kiw5Fk")};
const int kRestoredVolumes[4] = {40, 60, 70, 90};

class EndToEndTest : public ProgramFixture
{
protected:
    static void SetUpTestSuite()
    {
        Redirector = new TRequestRedirector();
        PlayerApi = new TPlayerApiStub(*Redirector);
        MapServices = new TFakeMapServices(*Redirector);
    }
    static void TearDownTestSuite()
    {
        delete MapServices;
        delete PlayerApi;
        delete Redirector;
    }

    void SetUp() override
    {
        ProgramFixture::SetUp();
        DialogSeam.ShowMessage = [this](const QString &text) { FMessages << text; };
        FSite.AddVideo(kId, QStringLiteral("Never Gonna Give You Up"), Qt::darkRed);
    }
    void Stop() { FProgram.reset(); }

    // A value of a page, read with a script.
    static QString PageValue(TWebEngineBrowser *browser, const QString &js)
    {
        auto value = std::make_shared<std::optional<QString>>();
        browser->page()->runJavaScript(js, [value](const QVariant &v) { *value = v.toString(); });
        PumpUntil([&] { return value->has_value(); });
        return value->value_or(QString());
    }
    static bool StubCalled(TWebEngineBrowser *browser, const QString &call)
    {
        return PumpUntil([&] {
            return PageValue(browser, QStringLiteral("window.YTStub ? YTStub.calls.join('\\n') : ''")).contains(call);
        });
    }
    static bool AllPlayersReady()
    {
        return PumpUntil([] {
            for (int n = 1; n <= 4; ++n) {
                if (MainForm->Player(n)->PlayerState() == psNone)
                    return false;
            }
            return true;
        });
    }

    // From here on the map page records the scripts that reach it instead of running them.
    static void RecordMapScripts()
    {
        PageValue(
            MainForm->WebBrowser1,
            QStringLiteral("window.sent = [];"
                           "for (const name of ['changeMapType', 'setCenterByAddress',"
                           "                    'setCenterLatLng', 'setZoomLevel'])"
                           "    window[name] = (...args) => sent.push(name + '(' + args + ')');"
                           "''"));
    }
    // What reached the map page since the last call, once everything sent before has arrived:
    // a mark sent through the gate comes after it.
    static QStringList SentToMap()
    {
        MainForm->MapGate()->CallScript(QStringLiteral("sent.push('|')"));
        QStringList sent;
        PumpUntil([&] {
            sent =
                PageValue(MainForm->WebBrowser1, QStringLiteral("sent.join('\\n')")).split(u'\n');
            return sent.contains(QStringLiteral("|"));
        });
        PageValue(MainForm->WebBrowser1, QStringLiteral("sent.length = 0; ''"));
        sent.removeAll(QStringLiteral("|"));
        return sent;
    }
    // Picks a map type in the drop-down as a user does; its closing is what sends it.
    static void ChooseMapType(int index)
    {
        MainForm->ComboBox1->showPopup();
        MainForm->ComboBox1->setCurrentIndex(index);
        MainForm->ComboBox1->hidePopup();
        QCoreApplication::sendPostedEvents(MainForm); // the closing reads the pick once applied
    }
    void WriteSavedDesktop()
    {
        QByteArray ini("\xEF\xBB\xBF[NonUI]\n");
        for (int n = 1; n <= 4; ++n) {
            ini += QStringLiteral("Player%1_VideoID=%2\nPlayer%1_Volume=%3\n")
                       .arg(n)
                       .arg(kRestoredIds[n - 1])
                       .arg(kRestoredVolumes[n - 1])
                       .toUtf8();
            FSite.AddVideo(kRestoredIds[n - 1], QStringLiteral("Video %1").arg(n));
        }
        WriteSupportFile(QStringLiteral("Tetravue.ini"), ini);
    }
    static TWebEngineBrowser *PlayerView(int n)
    {
        TWebEngineBrowser *views[] = {YoutubeVideoForm->WebBrowser1, YoutubeVideoForm->WebBrowser2,
                                      YoutubeVideoForm->WebBrowser3, YoutubeVideoForm->WebBrowser4};
        return views[n - 1];
    }
    // The control of player n named Name + "_" + n.
    template <class T> static T *Control(const char *Name, int n)
    {
        return MainForm->findChild<T *>(QStringLiteral("%1_%2").arg(QLatin1String(Name)).arg(n));
    }
    // A video loaded into player n plays, and its Pause and Play buttons reach the page.
    static void LoadPauseAndPlay(int n = 2)
    {
        SCOPED_TRACE(QStringLiteral("player %1 loads, pauses and plays").arg(n).toStdString());
        Control<QLineEdit>("VideoID", n)->setText(kId);
        Control<QAbstractButton>("BtnVideoLoad", n)->click();
        ASSERT_TRUE(PumpUntil([n] { return MainForm->Player(n)->PlayerState() == psPlaying; }));
        PageValue(PlayerView(n), QStringLiteral("YTStub.calls.length = 0; ''"));
        Control<QAbstractButton>("BtnPause", n)->click();
        EXPECT_TRUE(StubCalled(PlayerView(n), QStringLiteral("pauseVideo()")));
        ASSERT_TRUE(PumpUntil([n] { return MainForm->Player(n)->PlayerState() == psPaused; }));
        Control<QAbstractButton>("BtnPlay", n)->click();
        EXPECT_TRUE(StubCalled(PlayerView(n), QStringLiteral("playVideo()")));
        EXPECT_TRUE(PumpUntil([n] { return MainForm->Player(n)->PlayerState() == psPlaying; }));
    }
    static bool FrameLoaded(int n)
    {
        return PumpUntil([n] {
            return PageValue(PlayerView(n),
                             QStringLiteral("String(window.YTStub && YTStub.frameLoaded)")) ==
                   QStringLiteral("true");
        });
    }
    // A click inside player n's embedded player, which fills the page.
    static testing::AssertionResult ClickIntoTheEmbeddedPlayer(int n)
    {
        return ClickInView(PlayerView(n)->focusProxy(), QPoint(100, 100), [n] {
            return PageValue(PlayerView(n), QStringLiteral("String(YTStub.pointed)"));
        });
    }
    // How many lines of the error log contain Text.
    qsizetype ErrorsLogged(const QByteArray &Text) const
    {
        return ReadSupportFile(QStringLiteral("Error.log")).count(Text);
    }
    // The loads that reached player n's embedded player.
    static int LoadsReceived(int n)
    {
        return PageValue(PlayerView(n),
                         QStringLiteral(
                             "YTStub.calls.filter(c => c.startsWith('loadVideoById(')).length"))
            .toInt();
    }
    // The desktop entries of the options file, player by player: id, then volume.
    QStringList SavedDesktop() const
    {
        const QByteArray ini = ReadSupportFile(QStringLiteral("Tetravue.ini"));
        QStringList entries;
        for (int n = 1; n <= 4; ++n) {
            for (const QString &key : {QStringLiteral("Player%1_VideoID=").arg(n),
                                       QStringLiteral("Player%1_Volume=").arg(n)}) {
                const qsizetype at = ini.indexOf('\n' + key.toUtf8());
                entries << (at < 0 ? QString()
                                   : QString::fromUtf8(
                                         ini.mid(at + 1, ini.indexOf('\n', at + 1) - at - 1)));
            }
        }
        return entries;
    }
    // The state names the debug log shows for player n, oldest first.
    static QStringList StatesLogged(int n)
    {
        const QRegularExpression line(QStringLiteral(": PLayer-%1: (\\S+)$").arg(n));
        QStringList states;
        for (const QString &text : MainForm->Memo1->toPlainText().split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = line.match(text);
            if (match.hasMatch())
                states << match.captured(1);
        }
        return states;
    }

    static TRequestRedirector *Redirector;
    static TPlayerApiStub *PlayerApi;
    static TFakeMapServices *MapServices;
    TFakeVideoSite FSite;
    QStringList FMessages;
};

TRequestRedirector *EndToEndTest::Redirector = nullptr;
TPlayerApiStub *EndToEndTest::PlayerApi = nullptr;
TFakeMapServices *EndToEndTest::MapServices = nullptr;

} // namespace

TEST_F(EndToEndTest, APastedLinkPlaysInPlayer2AndIsRestoredAtTheNextStart)
{
    Start();
    ASSERT_TRUE(AllPlayersReady());

    QApplication::clipboard()->setText(QStringLiteral("https://www.youtube.com/watch?v=") + kId);
    MainForm->VideoID_2->setFocus();
    MainForm->VideoID_2->paste();
    EXPECT_EQ(MainForm->VideoID_2->text(), kId);
    ASSERT_TRUE(MainForm->BtnVideoLoad_2->isEnabled());
    MainForm->BtnVideoLoad_2->click();

    EXPECT_EQ(MainForm->VideoTitle_2->text(), QStringLiteral("Never Gonna Give You Up"));
    const QImage thumbnail = MainForm->Thumbnail_2->pixmap().toImage();
    ASSERT_EQ(thumbnail.size(), QSize(120, 67));
    EXPECT_GT(qRed(thumbnail.pixel(60, 33)), 100); // the site's dark red picture, not "NoImage"
    EXPECT_TRUE(StubCalled(YoutubeVideoForm->WebBrowser2, QStringLiteral("loadVideoById({\"videoId\":\"dQw4w9WgXcQ\"")));

    // The stand-in player starts the video and reports state 1.
    ASSERT_TRUE(PumpUntil([] { return MainForm->Player(2)->PlayerState() == psPlaying; }));
    EXPECT_EQ(MainForm->GaugeState_2->palette().color(QPalette::Window).rgba(), 0xFF00CC00u);
    EXPECT_TRUE(MainForm->Memo1->toPlainText().contains(QRegularExpression(QStringLiteral(": PLayer-2: Playing$"),
                                                                           QRegularExpression::MultilineOption)));
    EXPECT_EQ(MainForm->Player(1)->PlayerState(), psReady); // the others are left alone

    ASSERT_TRUE(MainForm->close());
    Stop();
    const QByteArray ini = ReadSupportFile(QStringLiteral("Tetravue.ini"));
    EXPECT_TRUE(ini.startsWith("\xEF\xBB\xBF[NonUI]\n"));
    EXPECT_TRUE(ini.contains("\nPlayer2_VideoID=dQw4w9WgXcQ\n"));
    EXPECT_TRUE(ini.contains("\nPlayer2_Volume=50\n"));
    EXPECT_TRUE(ini.contains("\nPlayer1_VideoID=\n"));
    const QByteArray history = ReadSupportFile(QStringLiteral("History.dat"));
    EXPECT_TRUE(history.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^dQw4w9WgXcQ,\\d+,\\d+,Never Gonna Give You Up\n$"))
                    .match(QString::fromUtf8(history.mid(3)))
                    .hasMatch())
        << history.toStdString();
    EXPECT_TRUE(QFileInfo::exists(ImagesDir + QStringLiteral("/dQw4w9WgXcQ.jpg")));

    // The next start restores the id and, once a page is ready, loads it again by itself.
    Start();
    EXPECT_EQ(MainForm->VideoID_2->text(), kId);
    EXPECT_EQ(MainForm->ListView1->Items()->Count(), 1);
    EXPECT_TRUE(StubCalled(YoutubeVideoForm->WebBrowser2, QStringLiteral("loadVideoById({\"videoId\":\"dQw4w9WgXcQ\"")));
    EXPECT_EQ(MainForm->VideoTitle_2->text(), QStringLiteral("Never Gonna Give You Up"));
    EXPECT_TRUE(MainForm->VideoTitle_1->text().isEmpty());
    EXPECT_TRUE(FMessages.isEmpty());
}

TEST_F(EndToEndTest, TheMapRestoresFollowsSearchesAndSavesItsView)
{
    WriteSupportFile(QStringLiteral("Tetravue.ini"),
                     "[NonUI]\nMapLatitude=35.6895\nMapLongigude=139.6917\nMapZommLevel=12\n");
    const QString address = QStringLiteral("O'Brien \\ Street, 東京");
    MapServices->Answer(address.toStdString(), TFakeMapServices::Place("51.5", "-0.125"));
    MapServices->Answer("nowhere", {200, "[]"});
    Start();

    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem6);
    ASSERT_TRUE(PumpUntil([] { return MainForm->MapIsLoaded(); }));
    EXPECT_EQ(MainForm->Edit3->text(), QStringLiteral("35.6894989013672"));
    EXPECT_EQ(MainForm->Edit4->text(), QStringLiteral("139.691696166992"));
    EXPECT_EQ(MainForm->Edit5->text(), QStringLiteral("12"));

    // An address reaches the geocoder as typed; the map moves there and the boxes follow.
    MainForm->Edit2->setText(address);
    MainForm->SpeedButton3->click();
    ASSERT_TRUE(PumpUntil([] { return MainForm->Edit3->text() == QStringLiteral("51.5"); }));
    EXPECT_EQ(MainForm->Edit4->text(), QStringLiteral("-0.125"));
    const auto searches = MapServices->Server().RequestsTo("/nominatim/search");
    ASSERT_FALSE(searches.empty());
    EXPECT_EQ(QString::fromStdString(searches.back().Params.find("q")->second), address);
    // The geocoder's usage policy: the application identifies itself.
    EXPECT_EQ(searches.back().Headers.find("User-Agent")->second.rfind("Tetravue/", 0), 0u);

    MainForm->Edit2->setText(QStringLiteral("nowhere"));
    MainForm->SpeedButton3->click();
    ASSERT_TRUE(PumpUntil([this] { return !FMessages.isEmpty(); }));
    EXPECT_EQ(FMessages, QStringList{QStringLiteral("geocode error: No place found")});

    MainForm->MapGate()->CallScript(QStringLiteral("setZoomLevel(9)"));
    ASSERT_TRUE(PumpUntil([] { return MainForm->Edit5->text() == QStringLiteral("9"); }));

    ASSERT_TRUE(MainForm->close());
    const QByteArray ini = ReadSupportFile(QStringLiteral("Tetravue.ini"));
    EXPECT_TRUE(ini.contains("\nMapLatitude=51.5000\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("\nMapLongigude=-0.1250\n"));
    EXPECT_TRUE(ini.contains("\nMapZommLevel=9\n"));
    EXPECT_TRUE(Redirector->Blocked().isEmpty()) << Redirector->Blocked().join(u' ').toStdString();
}

TEST_F(EndToEndTest, TheJapaneseModeLoadsTheJapaneseMapPage)
{
    WriteSupportFile(QStringLiteral("Tetravue.ini"), "[General]\nIsJapaneseMode=1\n");
    Start();
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem6);
    ASSERT_TRUE(PumpUntil([] { return MainForm->MapIsLoaded(); }));
    EXPECT_TRUE(MainForm->WebBrowser1->url().path().endsWith(
        QStringLiteral("/tetravue/GoogleMaps_v4_jp.html")))
        << MainForm->WebBrowser1->url().toString().toStdString();
}

TEST_F(EndToEndTest, TheMapTypeIsSentOnceTheMapHasLoadedAndOnlyWhenItChanges)
{
    Start();
    ChooseMapType(1); // before the page has loaded: neither sent nor taken
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem6);
    ASSERT_TRUE(PumpUntil([] { return MainForm->MapIsLoaded(); }));
    RecordMapScripts();
    ChooseMapType(1); // the list still shows "satellite": now it is sent
    ChooseMapType(1); // the same type again is not
    ChooseMapType(2);
    EXPECT_EQ(SentToMap(), (QStringList{QStringLiteral("changeMapType(satellite)"),
                                        QStringLiteral("changeMapType(hybrid)")}));
}

TEST_F(EndToEndTest, ALoadedMapGetsTheSavedCentreAndZoomOnlyWhereThereAreSome)
{
    Start();
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem6);
    ASSERT_TRUE(PumpUntil([] { return MainForm->MapIsLoaded(); }));
    RecordMapScripts();
    struct Row
    {
        const char *name;
        bool save;
        float latitude, longitude;
        int zoom;
        QStringList boxes;
        QStringList sent;
    };
    const QString typed = QStringLiteral("typed");
    const Row rows[] = {
        {"saving off", false, 35.6895f, 139.6917f, 12, {typed, typed, typed}, {}},
        {"a stored centre of 0/0", true, 0, 0, 12, {"0", "0", "12"}, {}},
        {"zoom 0",
         true,
         35.6895f,
         139.6917f,
         0,
         {"35.6894989013672", "139.691696166992", "0"},
         {"setCenterLatLng(35.6894989013672,139.691696166992)"}},
        {"centre and zoom",
         true,
         -33.5f,
         151.25f,
         9,
         {"-33.5", "151.25", "9"},
         {"setCenterLatLng(-33.5,151.25)", "setZoomLevel(9)"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        for (QLineEdit *box : {MainForm->Edit3, MainForm->Edit4, MainForm->Edit5})
            box->setText(typed);
        Options->General()->SetSaveMapInfo(row.save);
        Options->NonUI()->SetMapLatitude(row.latitude);
        Options->NonUI()->SetMapLongigude(row.longitude);
        Options->NonUI()->SetMapZoomLevel(row.zoom);
        MainForm->MapLoaded();
        EXPECT_EQ((QStringList{MainForm->Edit3->text(), MainForm->Edit4->text(),
                               MainForm->Edit5->text()}),
                  row.boxes);
        EXPECT_EQ(SentToMap(), row.sent);
    }
}

// Each reset loads the player page anew, and the new page talks to the new gate: it gets ready,
// and the controls reach it.
TEST_F(EndToEndTest, AfterAResetThePlayerPageLoadsAgainAndAnswers)
{
    Start();
    ASSERT_TRUE(AllPlayersReady());
    struct Row
    {
        const char *name;
        std::function<void()> reset;
        QStringList logged; // the player's debug lines from the reset on
    };
    const Row rows[] = {
        {"the Reset button", [] { MainForm->BtnStop_2->click(); }, {"None", "Ready"}},
        {"an error of the player",
         [] { PageValue(PlayerView(2), QStringLiteral("YTStub.error(150); ''")); },
         {"Error(150)", "None", "Ready"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(PageValue(PlayerView(2), QStringLiteral("window.oldPage = 'here'")),
                  QStringLiteral("here"));
        const qsizetype logged = StatesLogged(2).size();
        row.reset();
        ASSERT_TRUE(PumpUntil([&] { return StatesLogged(2).mid(logged) == row.logged; }))
            << StatesLogged(2).mid(logged).join(u' ').toStdString();
        EXPECT_EQ(MainForm->Player(2)->PlayerState(), psReady);
        EXPECT_TRUE(MainForm->Player(2)->Gate()->Loaded());
        EXPECT_EQ(PageValue(PlayerView(2), QStringLiteral("typeof window.oldPage")),
                  QStringLiteral("undefined"));

        LoadPauseAndPlay();
    }
    EXPECT_EQ(MainForm->Player(1)->PlayerState(), psReady); // the others are left alone
}

// The embedded player is a frame of another site, as an advertisement inside the real one is. It
// can send the whole page to any address of the page's own origin without a click; the view
// refuses every such load, and the page goes on answering its player.
TEST_F(EndToEndTest, NoFrameSendsAPlayerPageElsewhere)
{
    Start();
    ASSERT_TRUE(AllPlayersReady());
    const QString origin = QUrl(PlayerPageURL).adjusted(QUrl::RemovePath).toString();
    struct Row
    {
        const char *name;
        QString to;
        const char *how;
    };
    const Row rows[] = {
        {"another address of the page's origin", origin + QStringLiteral("/no/such/page.html"),
         "href"},
        {"the player page without its key", PlayerPageURL, "href"},
        {"the player page with a forged key", PlayerPageURL + QStringLiteral("?gate=forged"),
         "replace"},
        {"the map page, through a link", MapPageURLEn, "link"},
        {"the player page, through a form sent with GET", PlayerPageURL, "get"},
        {"the player page, through a form sent with POST", PlayerPageURL, "post"},
    };
    ASSERT_TRUE(PumpUntil([] {
        return PageValue(PlayerView(2), QStringLiteral("String(YTStub.frameLoaded)")) ==
               QStringLiteral("true");
    }));
    ASSERT_EQ(PageValue(PlayerView(2), QStringLiteral("window.oldPage = 'here'")),
              QStringLiteral("here"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const TEndedLoads ended(PlayerView(2)->page());
        PageValue(PlayerView(2), QStringLiteral("YTStub.sendPageAway(%1, '%2'); ''")
                                     .arg(JavaScriptString(row.to), QLatin1String(row.how)));
        // A refused load ends too.
        ASSERT_TRUE(PumpUntil([&] { return !ended.URLs.isEmpty(); }));
        EXPECT_EQ(PageValue(PlayerView(2), QStringLiteral("window.oldPage")),
                  QStringLiteral("here"))
            << ended.URLs.join(u' ').toStdString();

        LoadPauseAndPlay();
    }
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Error.log")).isEmpty());
}

// After a click inside it, the frame can blank the whole page, which the web engine does not ask
// the view about: the program sees the page gone and loads it anew, as a reset does.
TEST_F(EndToEndTest, APageBlankedAfterAClickComesBackByItself)
{
    Start();
    ASSERT_TRUE(AllPlayersReady());
    struct Row
    {
        const char *to;
        const char *how;
    };
    const Row rows[] = {{"about:blank", "href"}, {"about:blank", "open"}, {"about:srcdoc", "href"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.to) + " " + row.how);
        ASSERT_TRUE(FrameLoaded(2));
        ASSERT_EQ(PageValue(PlayerView(2), QStringLiteral("window.oldPage = 'here'")),
                  QStringLiteral("here"));
        const qsizetype logged = StatesLogged(2).size();
        const qsizetype errors = ErrorsLogged("TYoutubeCtrl.PageLost");
        PageValue(PlayerView(2), QStringLiteral("YTStub.sendPageAway('%1', '%2', true); ''")
                                     .arg(QLatin1String(row.to), QLatin1String(row.how)));
        ASSERT_TRUE(PumpUntil([] {
            return PageValue(PlayerView(2), QStringLiteral("String(YTStub.armed)")) ==
                   QStringLiteral("true");
        }));
        ASSERT_TRUE(ClickIntoTheEmbeddedPlayer(2));

        ASSERT_TRUE(PumpUntil([&] {
            return StatesLogged(2).mid(logged) ==
                   QStringList{QStringLiteral("None"), QStringLiteral("Ready")};
        })) << StatesLogged(2).mid(logged).join(u' ').toStdString();
        EXPECT_EQ(PageValue(PlayerView(2), QStringLiteral("typeof window.oldPage")),
                  QStringLiteral("undefined"));
        EXPECT_EQ(ErrorsLogged("TYoutubeCtrl.PageLost"), errors + 1);

        LoadPauseAndPlay();
    }
    EXPECT_EQ(MainForm->Player(1)->PlayerState(), psReady); // the others are left alone
}

// No frame of a player asks the user anything: not with boxes in a loop and no click, nor with
// the question before the page is left, after a click. The player goes on answering, and its
// reset goes ahead.
TEST_F(EndToEndTest, NoFrameOfAPlayerAsksTheUserAnything)
{
    Start();
    ASSERT_TRUE(AllPlayersReady());
    TDialogsMade dialogs(PlayerView(2));
    ASSERT_TRUE(FrameLoaded(2));
    PageValue(PlayerView(2), QStringLiteral("YTStub.frameDoes('boxes'); ''"));
    ASSERT_TRUE(PumpUntil([] {
        return PageValue(PlayerView(2), QStringLiteral("String(YTStub.boxes)"))
                   .section(u':', 0, 0)
                   .toInt() >= 3;
    }));
    EXPECT_EQ(PageValue(PlayerView(2), QStringLiteral("YTStub.boxes")).section(u':', 1),
              QStringLiteral("false:null"));
    LoadPauseAndPlay();

    MainForm->BtnStop_2->click();
    ASSERT_TRUE(PumpUntil([] { return MainForm->Player(2)->PlayerState() == psReady; }));
    ASSERT_TRUE(FrameLoaded(2));
    PageValue(PlayerView(2), QStringLiteral("YTStub.frameDoes('leave'); ''"));
    ASSERT_TRUE(PumpUntil([] {
        return PageValue(PlayerView(2), QStringLiteral("String(YTStub.armed)")) ==
               QStringLiteral("true");
    }));
    ASSERT_TRUE(ClickIntoTheEmbeddedPlayer(2));
    ASSERT_TRUE(PumpUntil([] {
        return PageValue(PlayerView(2), QStringLiteral("String(YTStub.leaving)")) ==
               QStringLiteral("true");
    }));
    ASSERT_EQ(PageValue(PlayerView(2), QStringLiteral("window.oldPage = 'here'")),
              QStringLiteral("here"));
    const qsizetype logged = StatesLogged(2).size();
    MainForm->BtnStop_2->click();
    ASSERT_TRUE(PumpUntil([&] {
        return StatesLogged(2).mid(logged) ==
               QStringList{QStringLiteral("None"), QStringLiteral("Ready")};
    })) << StatesLogged(2).mid(logged).join(u' ').toStdString();
    EXPECT_EQ(PageValue(PlayerView(2), QStringLiteral("typeof window.oldPage")),
              QStringLiteral("undefined"));
    LoadPauseAndPlay();

    EXPECT_EQ(dialogs.Made, QStringList());
    EXPECT_TRUE(FMessages.isEmpty());
}

// A player whose page died or stopped answering comes back by itself, in a process of its own,
// with one line in the error log; a reset of a page that does not answer goes ahead at once.
// The gauge shows what the new page reports, and every player then answers.
TEST_F(EndToEndTest, APlayerWhosePageDiesOrHangsComesBackByItself)
{
    Start();
    ASSERT_TRUE(AllPlayersReady());
    struct Row
    {
        const char *name;
        std::function<void()> fault;
        QByteArray logged;
    };
    const Row rows[] = {
        {"its page's process is killed",
         [] { ::kill(pid_t(PlayerView(2)->page()->renderProcessPid()), SIGKILL); },
         "TYoutubeCtrl.PageLost:player 2 lost its page, whose process was killed (signal 9); "
         "its page is loaded anew"},
        {"a frame never returns",
         [] { PageValue(PlayerView(2), QStringLiteral("YTStub.frameDoes('spin'); ''")); },
         "TYoutubeCtrl.PageLost:player 2 had a page that did not answer for 8 s, whose process "
         "was ended; its page is loaded anew"},
        {"a frame never returns, and the user resets",
         [] {
             PageValue(PlayerView(2), QStringLiteral("YTStub.frameDoes('spin'); ''"));
             MainForm->BtnStop_2->click();
         },
         "TWebEngineBrowser.Navigate:WebBrowser2: " +
             QUrl(PlayerPageURL).adjusted(QUrl::RemoveQuery).toString().toUtf8() +
             " did not answer within 2 s; its process is ended for the new page"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        LoadPauseAndPlay();
        ASSERT_TRUE(FrameLoaded(2));
        const qint64 process = PlayerView(2)->page()->renderProcessPid();
        const qsizetype logged = StatesLogged(2).size();
        const QByteArray errors = ReadSupportFile(QStringLiteral("Error.log"));
        row.fault();
        // Noticing a page that stopped answering takes its time; so may a loaded machine.
        ASSERT_TRUE(PumpUntil([&] { return StatesLogged(2).mid(logged).size() >= 2; }, 60000));
        EXPECT_EQ(StatesLogged(2).mid(logged),
                  (QStringList{QStringLiteral("None"), QStringLiteral("Ready")}));
        const QByteArray added = ReadSupportFile(QStringLiteral("Error.log")).mid(errors.size());
        EXPECT_EQ(added.count('\n'), 1) << added.toStdString();
        EXPECT_TRUE(added.contains(row.logged)) << added.toStdString();
        EXPECT_NE(PlayerView(2)->page()->renderProcessPid(), process);
        for (int n = 1; n <= 4; ++n)
            LoadPauseAndPlay(n);
    }
}

// A load of a player's page that fails (here its first request) shows the web engine's error
// page: the program notices, loads the page again, and the player then answers.
TEST_F(EndToEndTest, APlayerPageThatFailsToLoadComesBackByItself)
{
    Redirector->FailNext(QStringLiteral("/tetravue/Youtube_v5.html"), 1);
    Start();
    ASSERT_TRUE(AllPlayersReady());
    const QRegularExpression line(
        QStringLiteral("TYoutubeCtrl.PageLost:player (\\d) could not load its page: .*; its page "
                       "is loaded anew"));
    const QString log = QString::fromUtf8(ReadSupportFile(QStringLiteral("Error.log")));
    const QRegularExpressionMatch match = line.match(log);
    ASSERT_TRUE(match.hasMatch()) << log.toStdString();
    EXPECT_EQ(log.count(QLatin1Char('\n')), 1) << log.toStdString();
    LoadPauseAndPlay(match.captured(1).toInt());
}

// A map page that something took away, or that died or stopped answering, comes back where its
// boxes say the map was, so that what the boxes show, and what the close saves, stays true.
TEST_F(EndToEndTest, ALostMapPageComesBackWhereItsBoxesSay)
{
    Start();
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem6);
    ASSERT_TRUE(PumpUntil([] { return MainForm->MapIsLoaded(); }));
    MainForm->MapGate()->CallScript(QStringLiteral("setCenterLatLng(35.5,139.25)"));
    MainForm->MapGate()->CallScript(QStringLiteral("setZoomLevel(9)"));
    ASSERT_TRUE(PumpUntil([] {
        return MainForm->Edit5->text() == QStringLiteral("9") &&
               MainForm->Edit3->text() == QStringLiteral("35.5");
    }));
    ChooseMapType(1); // satellite

    struct Row
    {
        const char *name;
        std::function<void()> fault;
        QByteArray logged;
    };
    const Row rows[] = {
        // The page itself goes blank, as after a frame's click; the view cannot refuse it. An
        // event of the page's own still on its way is a navigation that cancels the blank one:
        // the page blanks itself again until it is blank.
        {"blanked",
         [] {
             ASSERT_TRUE(PumpUntil([] {
                 PageValue(MainForm->WebBrowser1,
                           QStringLiteral("location.href = 'about:blank'; ''"));
                 return PumpUntil(
                     [] { return MainForm->WebBrowser1->url().scheme() == QLatin1String("about"); },
                     1000);
             }));
         },
         "TMainForm.MapPageLost:the map showed about:blank in place of its page"},
        {"its page's process is killed",
         [] { ::kill(pid_t(MainForm->WebBrowser1->page()->renderProcessPid()), SIGKILL); },
         "TMainForm.MapPageLost:the map lost its page, whose process was killed (signal 9)"},
        {"it stops answering",
         [] {
             PageValue(MainForm->WebBrowser1,
                       QStringLiteral("setTimeout(function () { for (;;) {} }, 0); ''"));
         },
         "TMainForm.MapPageLost:the map had a page that did not answer for 8 s"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QStringList published;
        const int spy = TMessageManager::DefaultManager().SubscribeToMessage(
            [&](const QString &message) { published << message; });
        const auto cleanup =
            qScopeGuard([spy] { TMessageManager::DefaultManager().Unsubscribe(spy); });
        const qsizetype errors = ErrorsLogged("TMainForm.MapPageLost");
        row.fault();
        ASSERT_TRUE(
            PumpUntil([&] { return published.contains(QStringLiteral("MapLoaded_0")); }, 60000));
        EXPECT_TRUE(PumpUntil([&] {
            return published.contains(QStringLiteral("ZoomChanged(9)_0"));
        })) << published.join(u' ').toStdString();
        EXPECT_TRUE(PumpUntil([&] {
            return published.contains(QStringLiteral("MapCenterMoved(35.5,139.25)_0"));
        })) << published.join(u' ').toStdString();
        EXPECT_EQ(MainForm->Edit3->text(), QStringLiteral("35.5"));
        EXPECT_EQ(MainForm->Edit4->text(), QStringLiteral("139.25"));
        EXPECT_EQ(MainForm->Edit5->text(), QStringLiteral("9"));
        // It shows the map type the drop-down shows.
        EXPECT_TRUE(PumpUntil([] {
            return PageValue(MainForm->WebBrowser1,
                             QStringLiteral("String(document.querySelectorAll('img[src*="
                                            "s2cloudless]').length > 0)")) ==
                   QStringLiteral("true");
        }));
        EXPECT_EQ(ErrorsLogged("TMainForm.MapPageLost"), errors + 1);
        EXPECT_EQ(ErrorsLogged(row.logged), 1);
    }
}

// While the program closes, a map page that dies is not loaded again.
TEST_F(EndToEndTest, AMapPageLostWhileTheProgramClosesStaysLost)
{
    Start();
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem6);
    ASSERT_TRUE(PumpUntil([] { return MainForm->MapIsLoaded(); }));
    const TSimpleGate *gate = MainForm->MapGate();
    bool told = false;
    // After the view's own handling of the end, and after the loss it tells at once.
    QObject::connect(MainForm->WebBrowser1->page(), &QWebEnginePage::renderProcessTerminated,
                     [&told] { QTimer::singleShot(0, [&told] { told = true; }); });
    IsClosing = true;
    ::kill(pid_t(MainForm->WebBrowser1->page()->renderProcessPid()), SIGKILL);
    ASSERT_TRUE(PumpUntil([&] { return told; }));
    EXPECT_EQ(MainForm->MapGate(), gate);
    EXPECT_EQ(ErrorsLogged("TMainForm.MapPageLost"), 0);
    IsClosing = false;
}

// A page's events pile up while the main thread fetches for a load; the page reports a state
// only when it changes, so one that overtook a later one would stay shown. Whether they overtake
// each other depends on threads this test cannot steer: that events keep their order is proven
// by the gate's own tests (SimpleGateTest.EventsOfOneGateReachItsReceiverInTheOrderSent). This
// one follows the whole road, from the real page through the gate to the panel.
TEST_F(EndToEndTest, StatesAPageSendsWhileTheProgramIsBusyAreShownInTheirOrder)
{
    Start();
    ASSERT_TRUE(AllPlayersReady());
    int sent = 0;
    const int spy =
        TMessageManager::DefaultManager().SubscribeToMessage([&](const QString &message) {
            if (message.startsWith(QLatin1String("PlayerStateChanged")) &&
                message.endsWith(QLatin1String("_3")))
                ++sent;
        });
    const qsizetype logged = StatesLogged(3).size();

    // Player 3's page reports a run of states a moment from now, while a load in player 1 holds
    // the main thread in its fetch from a slow site.
    PageValue(PlayerView(3),
              QStringLiteral("setTimeout(function () {"
                             "  [3, 1, 2, 3, 1].forEach(function (s) { YTStub.state(s); });"
                             "}, 200); 0"));
    FSite.SetLatency(1000ms);
    MainForm->VideoID_1->setText(kId);
    MainForm->BtnVideoLoad_1->click();
    FSite.SetLatency(0ms);
    EXPECT_TRUE(PumpUntil([&] { return sent == 5; }));
    ASSERT_TRUE(PumpUntil([] { return PageEventsInFlight() == 0; }));
    TMessageManager::DefaultManager().Unsubscribe(spy);

    EXPECT_EQ(StatesLogged(3).mid(logged),
              (QStringList{QStringLiteral("Buffering"), QStringLiteral("Playing"),
                           QStringLiteral("Paused"), QStringLiteral("Buffering"),
                           QStringLiteral("Playing")}));
    EXPECT_EQ(MainForm->Player(3)->PlayerState(), psPlaying);
    EXPECT_EQ(MainForm->GaugeState_3->palette().color(QPalette::Window).rgba(), 0xFF00CC00u);
    EXPECT_TRUE(MainForm->FrameState_3->toolTip().startsWith(QLatin1String("Playing ")));
}

// Each restored player loads its video once, when its own page is ready, while the fetches hold
// the main thread and the pages' events pile up.
TEST_F(EndToEndTest, RestoredPlayersLoadEachVideoOnceAndAllPause)
{
    WriteSavedDesktop();
    FSite.SetLatency(200ms); // as over a real network
    Start();
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(PumpUntil([n] { return MainForm->Player(n)->PlayerState() == psPlaying; }));
    }
    FSite.SetLatency(0ms);
    const QLabel *titles[] = {MainForm->VideoTitle_1, MainForm->VideoTitle_2,
                              MainForm->VideoTitle_3, MainForm->VideoTitle_4};
    QAbstractButton *pauses[] = {MainForm->BtnPause_1, MainForm->BtnPause_2, MainForm->BtnPause_3,
                                 MainForm->BtnPause_4};
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(titles[n - 1]->text(), QStringLiteral("Video %1").arg(n));
        pauses[n - 1]->click();
        EXPECT_TRUE(StubCalled(PlayerView(n), QStringLiteral("pauseVideo()")));
        EXPECT_TRUE(PumpUntil([n] { return MainForm->Player(n)->PlayerState() == psPaused; }));
    }
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(FSite.InfoRequests().count(kRestoredIds[n - 1]), 1);
        EXPECT_EQ(FSite.ThumbnailRequests().count(kRestoredIds[n - 1]), 1);
        EXPECT_EQ(LoadsReceived(n), 1); // a second one would start the video over
    }
}

// A restored player waits for its own page; a reset or a page error before then gives its
// restore up, and the saved desktop keeps what was restored.
TEST_F(EndToEndTest, ARestoredPlayerLoadsWhenItsOwnPageIsReady)
{
    WriteSavedDesktop();
    const QStringList restored = SavedDesktop();
    PlayerApi->SetMode(TPlayerApiStub::TMode::Manual); // no page is ready until told
    const auto automatic = qScopeGuard([] { PlayerApi->SetMode(TPlayerApiStub::TMode::Auto); });
    Start();
    const auto playerMade = [](int n) {
        return PumpUntil([n] {
            return MainForm->Player(n)->Gate()->Loaded() &&
                   PageValue(PlayerView(n), QStringLiteral("String(!!YTStub.player)")) ==
                       QLatin1String("true");
        });
    };
    for (int n = 1; n <= 4; ++n)
        ASSERT_TRUE(playerMade(n)) << n;

    MainForm->BtnStop_3->click();
    PageValue(PlayerView(4), QStringLiteral("YTStub.error(150); 0"));
    ASSERT_TRUE(PumpUntil([] { return MainForm->VideoID_4->text().isEmpty(); }));
    ASSERT_TRUE(playerMade(3));
    ASSERT_TRUE(playerMade(4));

    PageValue(PlayerView(2), QStringLiteral("YTStub.ready(); 0"));
    ASSERT_TRUE(StubCalled(PlayerView(2),
                           QStringLiteral("loadVideoById({\"videoId\":\"") + kRestoredIds[1]));
    EXPECT_EQ(MainForm->VideoTitle_2->text(), QStringLiteral("Video 2"));
    EXPECT_TRUE(MainForm->VideoTitle_1->text().isEmpty()); // its page is not ready yet
    EXPECT_EQ(FSite.InfoRequests(), QStringList{kRestoredIds[1]});

    for (const int n : {3, 4, 1}) {
        PageValue(PlayerView(n), QStringLiteral("YTStub.ready(); 0"));
        ASSERT_TRUE(PumpUntil([n] { return MainForm->Player(n)->PlayerState() == psReady; })) << n;
    }
    ASSERT_TRUE(StubCalled(PlayerView(1),
                           QStringLiteral("loadVideoById({\"videoId\":\"") + kRestoredIds[0]));
    EXPECT_EQ(FSite.InfoRequests(), (QStringList{kRestoredIds[1], kRestoredIds[0]}));
    const int received[] = {1, 1, 0, 0};
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(LoadsReceived(n), received[n - 1]) << n;
    EXPECT_TRUE(MainForm->VideoID_3->text().isEmpty());

    ASSERT_TRUE(MainForm->close());
    Stop();
    EXPECT_EQ(SavedDesktop(), restored);
    EXPECT_TRUE(FMessages.isEmpty());
}

// A termination signal while a restored load waits on a site that does not answer: the wait ends
// at once, without a message box, and the program closes as a user's close does, keeping the
// restored desktop. The signal ends the program's requests for good: the case runs in a child.
TEST_F(EndToEndTest, ATerminationSignalEndsAWaitingLoadAndClosesInOrder)
{
    if (!InChildProcess()) {
        EXPECT_TRUE(RunInChildProcess(
            QStringLiteral("EndToEndTest.ATerminationSignalEndsAWaitingLoadAndClosesInOrder"), {}));
        return;
    }
    WriteSavedDesktop();
    const QStringList restored = SavedDesktop();
    FSite.SetLatency(1h); // no answer while the test runs
    TTerminationWatcher watcher;
    std::jthread signaller([this] {
        if (FSite.WaitForInfoRequests(1))
            ::kill(::getpid(), SIGTERM);
    });
    Start();
    AppStartTime = AppStartTime.addSecs(-120); // past the minute in which failed loads are quiet
    ASSERT_TRUE(PumpUntil([] { return IsClosing.load(); }));
    EXPECT_FALSE(MainForm->isVisible());
    EXPECT_EQ(SavedDesktop(), restored);
    Stop();
    EXPECT_EQ(SavedDesktop(), restored);
    EXPECT_TRUE(FMessages.isEmpty());
    // The later loads sent nothing.
    EXPECT_EQ(FSite.InfoRequests().size(), 1);
}

TEST_F(EndToEndTest, AStartWithoutNetworkKeepsTheSavedDesktopUntilALoadReplacesIt)
{
    WriteSavedDesktop();
    const QStringList restored = SavedDesktop();
    // The video site cannot be reached. Without its player script no page gets ready; with it
    // every page gets ready and every restored load fails.
    for (const TPlayerApiStub::TMode mode :
         {TPlayerApiStub::TMode::Absent, TPlayerApiStub::TMode::Auto}) {
        SCOPED_TRACE(mode == TPlayerApiStub::TMode::Absent ? "no player script" : "loads fail");
        // Nothing listens at the site's address: every request is refused at once.
        QString refusing;
        {
            TLocalServer gone;
            refusing = gone.Origin();
        }
        SetVideoSiteOrigin(refusing);
        PlayerApi->SetMode(mode);
        int autoStarts = 0; // each is answered by every player's load before it is counted
        const int spy = TMessageManager::DefaultManager().SubscribeToMessage(
            [&autoStarts](const QString &Message) {
                autoStarts += Message == QLatin1String("AutoStart") ? 1 : 0;
            });
        Start();
        const bool pagesLoaded = PumpUntil([mode, &autoStarts] {
            for (int n = 1; n <= 4; ++n) {
                if (!MainForm->Player(n)->Gate()->Loaded())
                    return false;
            }
            return mode == TPlayerApiStub::TMode::Absent || autoStarts == 4;
        });
        TMessageManager::DefaultManager().Unsubscribe(spy);
        PlayerApi->SetMode(TPlayerApiStub::TMode::Auto);
        SetVideoSiteOrigin(FSite.Server().Origin());
        ASSERT_TRUE(pagesLoaded);
        EXPECT_EQ(MainForm->VideoID_2->text(), kRestoredIds[1]);
        ASSERT_TRUE(MainForm->close());
        Stop();
        EXPECT_EQ(SavedDesktop(), restored);
    }

    // With the network back the players restore; a load by hand replaces player 3's entries.
    Start();
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(PumpUntil([n] { return MainForm->Player(n)->PlayerState() == psPlaying; }));
    }
    const QString other = QStringLiteral("aqz-KE-bpKQ");
    FSite.AddVideo(other, QStringLiteral("Another"));
    MainForm->VideoID_3->setText(other);
    MainForm->InitVolume_3->setValue(30);
    MainForm->BtnVideoLoad_3->click();
    EXPECT_EQ(MainForm->VideoTitle_3->text(), QStringLiteral("Another"));
    ASSERT_TRUE(MainForm->close());
    Stop();
    QStringList expected = restored;
    expected[4] = QStringLiteral("Player3_VideoID=") + other;
    expected[5] = QStringLiteral("Player3_Volume=30");
    EXPECT_EQ(SavedDesktop(), expected);
    EXPECT_TRUE(FMessages.isEmpty());
}
