/*
 * Drives one video player panel's controller through Qt widgets, a fake web view and a fake video
 * site. The tests check what the panel shows, which scripts reach the page, what enters the
 * history and what is saved to the options. The fixture installs shared hooks, options and a
 * history before each test and resets them afterwards, so tests don't see one another's state.
 * Each TPanel builds a panel's widgets and calls Init, which navigates to the player page at once.
 * Tests then act as the page by calling the controller's callbacks, or make the fake view send a
 * message or lose its page.
 */
#include "AppHooks.h"
#include "Dialogs.h"
#include "FakeVideoSite.h"
#include "FakeWebBrowser.h"
#include "Globals.h"
#include "HistoryUnit.h"
#include "HttpAccess.h"
#include "ListViewUnit.h"
#include "MessageBus.h"
#include "OptionsUnit.h"
#include "PageServer.h"
#include "SimpleGateUnit.h"
#include "TestSupport.h"
#include "YoutubeCtrlUnit.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>

namespace {

const QString kId = QStringLiteral("dQw4w9WgXcQ");

// One player panel of real widgets, a fake web view and the controller bound to them.
struct TPanel
{
    explicit TPanel(int player, bool autoStart = false)
    {
        // Every control is a child of Host, so destroying Host deletes them all; the whole set is
        // filled in before Init is handed it.
        Ctrls.BtnPlay = new QToolButton(&Host);
        Ctrls.BtnPause = new QToolButton(&Host);
        Ctrls.BtnStop = new QToolButton(&Host);
        Ctrls.BtnVolumeDown = new QToolButton(&Host);
        Ctrls.BtnVolumeUp = new QToolButton(&Host);
        Ctrls.BtnMute = new QToolButton(&Host);
        Ctrls.BtnMute->setCheckable(true);
        // An 8x24 frame with a 1 px border leaves an inside 22 px high, which the gauge checks
        // rely on: volume 50 gives 11, 90 gives 20 and 100 gives 22.
        Ctrls.FrameState = new QFrame(&Host);
        Ctrls.FrameState->setFixedSize(8, 24);
        // Framed by a border as in the window.
        Ctrls.FrameState->setStyleSheet(QStringLiteral("border: 1px solid darkgray"));
        // The gauge sits inside the frame; its height shows the volume and its palette colour
        // shows the state.
        Ctrls.GaugeState = new QFrame(Ctrls.FrameState);
        Ctrls.GaugeState->setFixedSize(6, 12);
        Ctrls.Thumbnail = new QLabel(&Host);
        Ctrls.VideoIDBox = new QLineEdit(&Host);
        Ctrls.BtnClearID = new QToolButton(&Host);
        Ctrls.BtnVideoLoad = new QToolButton(&Host);
        // The 0..100 range and the starting 50 are what the controller reports as its volume after
        // Init; tests change this box to choose the volume a load uses.
        Ctrls.InitVolume = new QSpinBox(&Host);
        Ctrls.InitVolume->setRange(0, 100);
        Ctrls.InitVolume->setValue(50);
        Ctrls.VideoTitle = new QLabel(&Host);
        // The fake view is a plain member, not a child of Host; the controller reaches it only
        // through Ctrls.
        Ctrls.WebBrowser = &Browser;
        Ctrl.Init(player, &Ctrls, autoStart);
    }

    // Empty when no script has run yet, so comparisons still work before the first one.
    QString LastScript() const { return Browser.Scripts.isEmpty() ? QString() : Browser.Scripts.last(); }
    // Reads the colour from the palette's Window role, which is where the state colour is checked.
    QColor Gauge() const { return Ctrls.GaugeState->palette().color(QPalette::Window); }

    QWidget Host;
    TFakeWebBrowser Browser;
    TVideoCtrls Ctrls;
    // Held by pointer so a test can destroy the controller alone. Members are destroyed in reverse
    // declaration order, so the controller goes before Ctrls, Browser and Host.
    std::unique_ptr<TYoutubeCtrl> Player = std::make_unique<TYoutubeCtrl>();
    // Bound after Player because members initialise in declaration order; it dangles once Player
    // is reset.
    TYoutubeCtrl &Ctrl = *Player;
};

class YoutubeCtrlTest : public TempAppDirTest
{
protected:
    void SetUp() override
    {
        TempAppDirTest::SetUp();
        // Every load goes through HTTP access, so the test stops here if access can't be set up.
        ASSERT_TRUE(InitHTTPAccess());
        IsClosing = false;
        // Marks the start as now, so any failed info request in the first minute stays silent
        // unless a test moves this back.
        AppStartTime = QDateTime::currentDateTime();
        // Only the address without its query is compared with this, because Init appends the
        // gate's key as a query.
        PlayerPageURL = QStringLiteral("http://localhost:1/tetravue/Youtube_v5.html");
        Options = new TOptions(nullptr, nullptr, nullptr, nullptr, nullptr);
        // Nineteen icons with hues 0 to 324 in steps of 18, so ImageOf can tell which index the
        // controller asked for; value() gives an empty icon for any index outside 0..18.
        for (int i = 0; i < 19; ++i) {
            QPixmap pixmap(18, 18);
            pixmap.fill(QColor::fromHsv(i * 18, 255, 255));
            FIcons.append(QIcon(pixmap));
        }
        AppHooks.Image = [this](int index) { return FIcons.value(index); };
        // Keeps everything after the first ": ", so logged lines compare as, for example,
        // "PLayer-2: None".
        AppHooks.DebugLine = [this](const QString &line) { FDebug << line.section(QStringLiteral(": "), 1); };
        // Messages are collected rather than shown, so tests can check both their text and that
        // they are absent.
        DialogSeam.ShowMessage = [this](const QString &text) { FMessages << text; };
        // The history view gets its single column before THistory is built over it.
        FHistoryView.SetItemAppearance({{.Name = QStringLiteral("Text1")}});
        History = new THistory(&FHistoryView);
        // The fake site knows only kId, so an info request for any other id fails; the failure
        // tests rely on this.
        FSite.AddVideo(kId, QStringLiteral("Never gonna"));
    }

    void TearDown() override
    {
        // Reverses SetUp: frees the history and options, returns the hooks and dialog seam to
        // their defaults and clears IsClosing, since all of these are shared across the process.
        delete History;
        History = nullptr;
        delete Options;
        Options = nullptr;
        AppHooks = TAppHooks();
        DialogSeam = TDialogSeam();
        IsClosing = false;
        TempAppDirTest::TearDown();
    }

    // Which image of the image list a button shows; -1 if none of them.
    int ImageOf(QAbstractButton *button) const
    {
        // Copies of a QIcon share its cache key, so an icon the controller set from the Image hook
        // matches the entry it came from.
        for (int i = 0; i < FIcons.size(); ++i) {
            if (FIcons[i].cacheKey() == button->icon().cacheKey())
                return i;
        }
        return -1;
    }

    // Calls LoadAndPlay directly rather than clicking the load button, so even an id the box would
    // refuse still reaches the controller.
    void Load(TPanel &panel, const QString &id = kId)
    {
        panel.Ctrls.VideoIDBox->setText(id);
        panel.Ctrl.LoadAndPlay();
    }

    QList<QIcon> FIcons;
    QStringList FDebug;
    QStringList FMessages;
    TListView FHistoryView;
    TFakeVideoSite FSite;
};

} // namespace

TEST(ExtractVideoID, TakesAnIdOrTheEndOfALinkOrTheIdALinkToAVideoNames)
{
    struct Row
    {
        const char *text;
        const char *id; // empty: not valid
    };
    const Row rows[] = {
        // An id, or a text whose last 11 characters follow "/" or "=": taken as always.
        {"dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"~~~~~~~~~~~", "~~~~~~~~~~~"}, // any 11 characters
        {" abcdefghij", " abcdefghij"}, // blanks and all, when it has 11
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://example.com/dQw4w9WgXcQ", "dQw4w9WgXcQ"}, // any site's
        {"https://www.youtube", "www.youtube"},             // typed up to the eleventh after "/"
        // A query item of 11 characters at the end of a link is what it always gave.
        {"https://youtu.be/dQw4w9WgXcQ?si=abcdefghijk", "abcdefghijk"},
        {"xdQw4w9WgXcQ", ""},
        {"dQw4w9WgXc", ""},
        {"", ""},

        // What the share button, the address bar and a paste give.
        {"https://youtu.be/dQw4w9WgXcQ?si=B_RZg_I-lLaa7UU-", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=30s", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&list=PLx0sYbCqOb8TBPR&index=2",
         "dQw4w9WgXcQ"},
        {"https://www.youtube.com/watch?list=PLx0sYbCqOb8TBPR&v=M7lc1UVf-VE&index=2",
         "M7lc1UVf-VE"},
        {"  https://youtu.be/dQw4w9WgXcQ?si=B_RZg_I-lLaa7UU-\n", "dQw4w9WgXcQ"},
        {"\tdQw4w9WgXcQ\r\n", "dQw4w9WgXcQ"},
        {" https://youtu.be/dQw4w9WgXcQ ", "dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXcQ#t=30", "dQw4w9WgXcQ"},
        {"https://m.youtube.com/watch?v=dQw4w9WgXcQ&feature=share", "dQw4w9WgXcQ"},
        {"https://music.youtube.com/watch?v=dQw4w9WgXcQ&si=B_RZg_I-lLaa7UU-", "dQw4w9WgXcQ"},
        {"https://youtube.com/watch?v=dQw4w9WgXcQ&t=1", "dQw4w9WgXcQ"},
        {"http://www.youtube.com/watch?v=dQw4w9WgXcQ&t=30s", "dQw4w9WgXcQ"},
        {"HTTPS://WWW.YouTube.COM/watch?v=dQw4w9WgXcQ&t=30s", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/shorts/dQw4w9WgXcQ?feature=share", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/embed/dQw4w9WgXcQ?start=30", "dQw4w9WgXcQ"},
        {"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?rel=0", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/live/dQw4w9WgXcQ?si=B_RZg_I-lLaa7UU-", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/v/dQw4w9WgXcQ?version=3", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/shorts/dQw4w9WgXcQ/", "dQw4w9WgXcQ"},
        // The short link's id is its first segment, whatever follows it.
        {"https://youtu.be/dQw4w9WgXcQ/M7lc1UVf-VE?si=B_RZg_I-lLaa7UU-", "dQw4w9WgXcQ"},
        {"youtu.be/dQw4w9WgXcQ?si=B_RZg_I-lLaa7UU-", "dQw4w9WgXcQ"},
        {"www.youtube.com/watch?v=dQw4w9WgXcQ&t=30s", "dQw4w9WgXcQ"},

        // Refused: another site, no id, an id of the wrong length or letters.
        {"https://example.com/watch?v=dQw4w9WgXcQ&t=30s", ""},
        {"https://youtu.be.example.com/dQw4w9WgXcQ?si=B_RZg_I-lLaa7UU-", ""},
        {"https://notyoutube.com/watch?v=dQw4w9WgXcQ&t=30s", ""},
        {"ftp://youtu.be/dQw4w9WgXcQ?si=B_RZg_I-lLaa7UU-", ""},
        {"https://www.youtube.com/watch?t=30s&list=PLx0sYbCqOb8TBPR", ""},
        {"https://www.youtube.com/watch?v=&t=30s", ""},
        {"https://www.youtube.com/watch?v=dQw4w9WgXc&t=30s", ""},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQQ&t=30s", ""},
        {"https://www.youtube.com/watch?v=dQw4w9WgX!Q&t=30s", ""},
        {"https://www.youtube.com/channel/UCuAXFkgsw1L7xaCfnd5JJOw?view=0", ""},
        {"https://www.youtube.com/shorts/?feature=share", ""},
        {"https://youtu.be/?si=B_RZg_I-lLaa7UU-", ""},
        {"https://www.youtube.com/dQw4w9WgXcQ?si=B_RZg_I-lLaa7UU-", ""},
        {"https://youtu.be/dQw4w9WgXcQ extra", ""},
        {"   ", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // Starts as the opposite of the expected answer, so the check below proves ExtractVideoID
        // writes the flag in both directions rather than leaving it unchanged.
        bool valid = !*row.id;
        const QString id = ExtractVideoID(QString::fromUtf8(row.text), valid);
        EXPECT_EQ(id, QString::fromUtf8(row.id));
        EXPECT_EQ(valid, *row.id != '\0');
    }
}

TEST(QualityForHeight, FollowsTheWebViewHeight)
{
    // Only 355/356 and 1915/1916 pin exact boundaries; the other rows show which quality holds at
    // those particular heights.
    const std::pair<int, const char *> rows[] = {{355, "small"}, {356, "medium"}, {359, "medium"},
                                                 {539, "large"},  {715, "large"},  {1079, "hd720"},
                                                 {1915, "hd720"}, {1916, "hd1080"}};
    for (const auto &[height, quality] : rows)
        EXPECT_EQ(QualityForHeight(height), QString::fromLatin1(quality)) << height;
}

TEST(LoadVideoScript, WritesTheIdAsAScriptString)
{
    EXPECT_EQ(LoadVideoScript(kId, 80, QStringLiteral("hd720")),
              QStringLiteral("loadVideo_Player(\"dQw4w9WgXcQ\",80,\"hd720\")"));
    EXPECT_EQ(LoadVideoScript(QStringLiteral("a\"b\\c\nd-_e"), 0, QStringLiteral("small")),
              QStringLiteral("loadVideo_Player(\"a\\\"b\\\\c\\u000ad-_e\",0,\"small\")"));
}

TEST_F(YoutubeCtrlTest, InitResetsThePlayerAndLoadsThePage)
{
    // Init alone, with no load: one navigation to the page, the load button disabled showing image
    // 11, and the 50 from InitVolume sent to the page.
    TPanel panel(2);
    // The page's address carries its gate's key.
    ASSERT_EQ(panel.Browser.Navigations.size(), 1);
    EXPECT_EQ(QUrl(panel.Browser.Navigations[0]).adjusted(QUrl::RemoveQuery), QUrl(PlayerPageURL));
    EXPECT_FALSE(panel.Browser.PageKey().isEmpty());
    EXPECT_FALSE(panel.Ctrls.BtnVideoLoad->isEnabled());
    EXPECT_EQ(ImageOf(panel.Ctrls.BtnVideoLoad), 11);
    EXPECT_EQ(panel.Ctrl.PlayerState(), psNone);
    EXPECT_EQ(panel.Ctrl.Volume(), 50);
    EXPECT_EQ(panel.LastScript(), QStringLiteral("Do_setVolume_Player(50)"));
    // The frame's 24 px minus 1 px of border at top and bottom leaves 22, and 50 % of 22 is 11.
    EXPECT_EQ(panel.Ctrls.GaugeState->height(), 11); // half of the frame's inside
    EXPECT_EQ(panel.Gauge(), QColor(Qt::white));
    EXPECT_EQ(panel.Ctrls.FrameState->toolTip(), QStringLiteral("None Volume:50/100"));
    // With no video, the thumbnail holds a 120x67 placeholder image.
    EXPECT_EQ(panel.Ctrls.Thumbnail->pixmap().size(), QSize(120, 67)); // "NoImage"
    EXPECT_TRUE(FDebug.contains(QStringLiteral("PLayer-2: None")));
}

TEST_F(YoutubeCtrlTest, TheIdBoxKeepsTheIdOfAPastedLinkAndSetsTheLoadButton)
{
    TPanel panel(1);
    QLineEdit *box = panel.Ctrls.VideoIDBox;
    struct Row
    {
        const char *pasted;
        const char *kept;
        bool enabled;
    };
    const Row rows[] = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ", true},
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42", "dQw4w9WgXcQ", true},
        {"https://www.youtube.com/watch?v=dQw4w9WgXc&t=42",
         "https://www.youtube.com/watch?v=dQw4w9WgXc&t=42", false},
        {"abcdefghijk", "abcdefghijk", true},
        {"short", "short", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pasted);
        // Setting the text triggers the box's own rewrite. A link with a valid id is replaced by
        // the id; anything else is left as it is and turns the load button off, showing image 11
        // instead of 8.
        box->setText(QString::fromUtf8(row.pasted));
        EXPECT_EQ(box->text(), QString::fromUtf8(row.kept));
        EXPECT_EQ(panel.Ctrls.BtnVideoLoad->isEnabled(), row.enabled);
        EXPECT_EQ(ImageOf(panel.Ctrls.BtnVideoLoad), row.enabled ? 8 : 11);
    }

    // Pasted as the share button gives it, with the line end a copy often carries.
    QApplication::clipboard()->setText(
        QStringLiteral("https://youtu.be/dQw4w9WgXcQ?si=B_RZg_I-lLaa7UU-\n"));
    box->clear();
    box->setFocus();
    // A paste goes through the same rewrite, which also drops the trailing line end of the
    // clipboard text.
    box->paste();
    EXPECT_EQ(box->text(), kId);
    EXPECT_TRUE(panel.Ctrls.BtnVideoLoad->isEnabled());
    EXPECT_EQ(ImageOf(panel.Ctrls.BtnVideoLoad), 8);

    // Typed one key at a time, a link is cut as soon as a "/" stands before the last eleven.
    box->clear();
    // The rewrite also runs between single key presses, so a link typed by hand is cut before it
    // is finished.
    QTest::keyClicks(box, QStringLiteral("https://www.youtube"));
    EXPECT_EQ(box->text(), QStringLiteral("www.youtube"));

    // The clear button empties the box, and through the same rewrite the load button turns off.
    panel.Ctrls.BtnClearID->click();
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_FALSE(panel.Ctrls.BtnVideoLoad->isEnabled());
}

TEST_F(YoutubeCtrlTest, LoadingShowsTheVideoSendsItAndEntersItIntoTheHistory)
{
    TPanel panel(3);
    panel.Ctrls.InitVolume->setValue(70);
    panel.Ctrls.VideoIDBox->setText(QStringLiteral("https://youtu.be/") + kId);
    // The click takes the link in the box, extracts the id and loads it with InitVolume's 70 as
    // the volume.
    panel.Ctrls.BtnVideoLoad->click();

    EXPECT_EQ(panel.LastScript(), QStringLiteral("loadVideo_Player(\"dQw4w9WgXcQ\",70,\"medium\")"));
    EXPECT_TRUE(panel.Ctrl.VideoLoaded());
    EXPECT_EQ(panel.Ctrl.Volume(), 70);
    EXPECT_EQ(panel.Ctrl.VideoID(), kId);
    EXPECT_EQ(panel.Ctrls.VideoTitle->text(), QStringLiteral("Never gonna"));
    EXPECT_EQ(panel.Ctrls.Thumbnail->pixmap().size(), QSize(120, 67));
    // A successful load enters a record under the id and marks the history dirty.
    const PVideoRec rec = History->GetRec(kId);
    ASSERT_NE(rec, nullptr);
    EXPECT_TRUE(History->Dirty());
    const QDateTime firstLoad = rec->DateTime;

    // Loaded again: the history's record is reused and re-sorted, not added twice.
    Load(panel);
    EXPECT_EQ(FHistoryView.Items()->Count(), 1);
    EXPECT_EQ(History->GetRec(kId), rec);
    EXPECT_GE(rec->DateTime, firstLoad);
    // Each load asks the site for the info again, even when the id is already in the history.
    EXPECT_EQ(FSite.InfoRequests(), (QStringList{kId, kId}));
}

TEST_F(YoutubeCtrlTest, ATitleIsShownAsPlainText)
{
    TPanel panel(1);
    const QStringList titles = MarkupTexts();
    for (int i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i].toStdString());
        // Zero-padded to width 2, so "markupVid" plus two digits makes 11 characters, the length
        // an id must have.
        const QString id = QStringLiteral("markupVid%1").arg(i, 2, 10, QLatin1Char('0'));
        FSite.AddVideo(id, titles[i]);
        Load(panel, id);
        EXPECT_EQ(panel.Ctrls.VideoTitle->text(), titles[i]);
        // The title label must not interpret markup in a title the site returns.
        EXPECT_TRUE(ShowsPlainText(*panel.Ctrls.VideoTitle));
    }
}

TEST_F(YoutubeCtrlTest, ALoadWithMuteOnSendsVolumeZeroAndKeepsTheGauge)
{
    TPanel panel(1);
    panel.Ctrls.InitVolume->setValue(80);
    panel.Ctrls.BtnMute->click(); // no video: only flips the button
    ASSERT_TRUE(panel.Ctrls.BtnMute->isChecked());
    // The gauge height is taken with mute on; a muted load must not move it, even though the
    // script sends 0.
    const int gauge = panel.Ctrls.GaugeState->height();
    Load(panel);
    EXPECT_EQ(panel.LastScript(), QStringLiteral("loadVideo_Player(\"dQw4w9WgXcQ\",0,\"medium\")"));
    // The controller keeps the chosen 80 as its volume; only the script sent to the page carries
    // 0.
    EXPECT_EQ(panel.Ctrl.Volume(), 80);
    EXPECT_TRUE(panel.Ctrl.Muted());
    EXPECT_EQ(panel.Ctrls.GaugeState->height(), gauge);
}

TEST_F(YoutubeCtrlTest, VolumeStepsByTenWithinTheRangeAndRefusesTheRest)
{
    TPanel panel(1);
    panel.Ctrls.InitVolume->setValue(95);
    Load(panel);
    // 95 plus a step of 10 would be 105, which is over 100, so nothing changes and no script is
    // sent.
    const int scripts = panel.Browser.Scripts.size();
    panel.Ctrls.BtnVolumeUp->click(); // 105 is refused, not clamped
    EXPECT_EQ(panel.Ctrl.Volume(), 95);
    EXPECT_EQ(panel.Browser.Scripts.size(), scripts);

    panel.Ctrls.InitVolume->setValue(100);
    Load(panel);
    panel.Ctrls.BtnVolumeUp->click(); // refused at 100
    panel.Ctrls.BtnVolumeDown->click();
    panel.Ctrls.BtnVolumeUp->click();
    EXPECT_EQ(panel.Ctrl.Volume(), 100);
    EXPECT_EQ(panel.Ctrls.GaugeState->height(), 22); // the frame's whole inside, border kept
    EXPECT_EQ(panel.Ctrls.FrameState->contentsRect().height(), 22);
    // Down from 100 by 10: 90 % of 22 is 19.8 and the height is 20, so the gauge height is
    // rounded, not truncated.
    panel.Ctrls.BtnVolumeDown->click();
    EXPECT_EQ(panel.Ctrl.Volume(), 90);
    EXPECT_EQ(panel.LastScript(), QStringLiteral("Do_setVolume_Player(90)"));
    EXPECT_EQ(panel.Ctrls.GaugeState->height(), 20); // 90 % of the inside
    EXPECT_EQ(panel.Ctrls.FrameState->toolTip(), QStringLiteral("None Volume:90/100"));

    panel.Ctrls.InitVolume->setValue(5);
    Load(panel);
    // 5 minus 10 would be -5, so it is refused like 105 rather than clamped to 0.
    panel.Ctrls.BtnVolumeDown->click();
    EXPECT_EQ(panel.Ctrl.Volume(), 5);
}

TEST_F(YoutubeCtrlTest, StatesShowTheirNameAndColour)
{
    TPanel panel(2);
    struct Row
    {
        int reported;
        const char *name;
        QRgb colour;
    };
    // Unknown reports 8 and -2, like 4, show red; their names aren't checked.
    const Row rows[] = {
        {-1, "Unstarted,", 0xFFD3D3D3}, {0, "Ended", 0xFFC0C0C0},  {1, "Playing", 0xFF00CC00},
        {2, "Paused", 0xFFFFA500},      {3, "Buffering", 0xFFC0C0C0}, {4, "_4", 0xFFFF0000},
        {5, "Cued", 0xFFC0C0C0},        {6, "Ready", 0xFF0000FF},  {7, "None", 0xFFFFFFFF},
        {8, nullptr, 0xFFFF0000},       {-2, nullptr, 0xFFFF0000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.reported);
        panel.Ctrl.PlayerStateChanged(row.reported);
        // The state is kept as the reported value plus one, masked to a byte: -1 becomes 0, 7
        // becomes 8, and -2 wraps to 255.
        EXPECT_EQ(int(panel.Ctrl.PlayerState()), (row.reported + 1) & 0xFF);
        EXPECT_EQ(panel.Gauge().rgba(), row.colour);
        if (row.name != nullptr) {
            EXPECT_EQ(panel.Ctrls.FrameState->toolTip(), QString::fromLatin1(row.name) + QStringLiteral(" Volume:50/100"));
            // Each change of state is also logged under the player's number with the same name as
            // the tooltip.
            EXPECT_EQ(FDebug.last(), QStringLiteral("PLayer-2: ") + QString::fromLatin1(row.name));
        }
    }
}

TEST_F(YoutubeCtrlTest, PlayPauseAndMuteRunOnlyWhenTheyMakeSense)
{
    TPanel panel(1);
    const auto scripts = [&] { return panel.Browser.Scripts.size(); };
    int before = scripts();
    // Play and pause send nothing while no video is loaded.
    panel.Ctrls.BtnPlay->click(); // nothing loaded yet
    panel.Ctrls.BtnPause->click();
    EXPECT_EQ(scripts(), before);

    Load(panel);
    // A report of 1 makes the state playing, in which play does nothing and pause sends
    // pauseVideo().
    panel.Ctrl.PlayerStateChanged(1);
    before = scripts();
    panel.Ctrls.BtnPlay->click(); // already playing
    EXPECT_EQ(scripts(), before);
    panel.Ctrls.BtnPause->click();
    EXPECT_EQ(panel.LastScript(), QStringLiteral("pauseVideo()"));
    panel.Ctrl.PlayerStateChanged(2);
    panel.Ctrls.BtnPause->click(); // already paused
    // Only the one pause script was added; a second pause while already paused sends nothing.
    EXPECT_EQ(scripts(), before + 1);
    panel.Ctrls.BtnPlay->click();
    EXPECT_EQ(panel.LastScript(), QStringLiteral("playVideo()"));

    panel.Ctrl.PlayerStateChanged(6); // ready: mute only flips the button
    before = scripts();
    panel.Ctrls.BtnMute->click();
    EXPECT_TRUE(panel.Ctrls.BtnMute->isChecked());
    EXPECT_EQ(scripts(), before);
}

TEST_F(YoutubeCtrlTest, TheMuteAnswerSetsTheButton)
{
    // The gate drops a repeat of the same text within two seconds: let time pass between rows.
    QDateTime now = QDateTime::currentDateTime();
    // The gate reads the time from this clock, so moving now 3 s ahead for each row is enough; the
    // clock is cleared at the end so other tests don't see it.
    SetGateClock([&now] { return now; });
    TPanel panel(1);
    Load(panel);
    // While the state is playing, each mute click sends the toggle script, and the answer then
    // decides the button.
    panel.Ctrl.PlayerStateChanged(1);
    struct Row
    {
        const char *answer;
        bool pressed;
        bool muted;
        bool logged;
    };
    // Only "True" with that exact case presses the button; "true" and "False" release it. Each
    // answer given is logged as "Mute: " followed by its text.
    const Row rows[] = {{"True", true, true, true},   {"true", false, false, true}, {"True", true, true, true},
                        {"False", false, false, true}, {"True", true, true, true},
                        {"", false, true, false}}; // no answer: the button keeps the click's flip
    for (const Row &row : rows) {
        SCOPED_TRACE(row.answer);
        FDebug.clear();
        panel.Ctrls.BtnMute->click();
        EXPECT_EQ(panel.LastScript(), QStringLiteral("Do_toggleMute_Player()"));
        // The answer arrives from the page as the text after "return=" in a tetravue: message.
        panel.Browser.PageSends(QStringLiteral("tetravue:return=") + QString::fromUtf8(row.answer));
        EXPECT_EQ(panel.Ctrls.BtnMute->isChecked(), row.pressed);
        EXPECT_EQ(panel.Ctrl.Muted(), row.muted);
        EXPECT_EQ(FDebug.contains(QStringLiteral("Mute: ") + QString::fromUtf8(row.answer)), row.logged);
        now = now.addSecs(3);
    }
    SetGateClock(nullptr);
}

TEST_F(YoutubeCtrlTest, AFailedVideoInfoIsShownOnlyAfterTheFirstMinute)
{
    TPanel panel(1);
    const QString unknown = QStringLiteral("unknownVide");
    // Within the first minute after AppStartTime, a failed info request is silent: no message, no
    // loaded video, no history record and no title.
    Load(panel, unknown);
    EXPECT_TRUE(FMessages.isEmpty());
    EXPECT_FALSE(panel.Ctrl.VideoLoaded());
    EXPECT_EQ(History->GetRec(unknown), nullptr);
    EXPECT_TRUE(panel.Ctrls.VideoTitle->text().isEmpty());

    // Moving the start 61 s back crosses the one-minute mark, so the same failure now shows
    // exactly one message.
    AppStartTime = QDateTime::currentDateTime().addSecs(-61);
    Load(panel, unknown);
    EXPECT_EQ(FMessages, QStringList{unknown + QStringLiteral(": GetVideoInfo failed")});
    // The shown failure still leaves the history empty.
    EXPECT_EQ(FHistoryView.Items()->Count(), 0);
}

// A refused id leaves the page on the video it plays, and so the saved desktop.
TEST_F(YoutubeCtrlTest, ARefusedLoadKeepsTheIdTakenUpBefore)
{
    TPanel panel(2);
    Load(panel);
    AppStartTime = QDateTime::currentDateTime().addSecs(-61);
    const QString unknown = QStringLiteral("unknownVide");
    Load(panel, unknown);
    EXPECT_EQ(FMessages, QStringList{unknown + QStringLiteral(": GetVideoInfo failed")});
    // The failed load leaves the earlier id in place, so saving stores kId and not the refused id.
    EXPECT_EQ(panel.Ctrl.VideoID(), kId);
    panel.Ctrl.SaveToOptions();
    EXPECT_EQ(Options->NonUI()->PlayerVideoID(2), kId);
}

// The thumbnail cache is not needed to play: a cache that cannot be written stops no load.
TEST_F(YoutubeCtrlTest, AnUnwritableCacheStillPlays)
{
    // A file where the folder should be: nothing can be written into it, even as root.
    ASSERT_TRUE(QDir(ImagesDir).removeRecursively());
    // A file takes the place of the Images folder, so no cache file can be created beneath it.
    WriteSupportFile(QStringLiteral("Images"), "not a folder");
    // Past the first minute, so any failure would appear in FMessages; the check below requires
    // there is none.
    AppStartTime = QDateTime::currentDateTime().addSecs(-61);
    TPanel panel(1);
    Load(panel);
    EXPECT_EQ(panel.LastScript(),
              QStringLiteral("loadVideo_Player(\"dQw4w9WgXcQ\",50,\"medium\")"));
    EXPECT_TRUE(panel.Ctrl.VideoLoaded());
    EXPECT_EQ(panel.Ctrls.VideoTitle->text(), QStringLiteral("Never gonna"));
    EXPECT_NE(History->GetRec(kId), nullptr);
    EXPECT_TRUE(FMessages.isEmpty());
}

// A page error, or a page that something the view could not refuse took away, resets the
// player: its page is loaded anew.
TEST_F(YoutubeCtrlTest, APageErrorOrALostPageResetsThePlayer)
{
    // Each row pairs a way to cause the fault with a check that it was logged in its own place.
    struct Row
    {
        const char *name;
        std::function<void(TPanel &)> fault;
        std::function<bool()> logged;
    };
    const Row rows[] = {
        {"a page error", [](TPanel &panel) { panel.Ctrl.OnError(150); },
         [this] { return FDebug.contains(QStringLiteral("PLayer-4: Error(150)")); }},
        {"a lost page",
         [](TPanel &panel) {
             panel.Browser.LosePage(QStringLiteral("lost its page, whose process crashed"));
         },
         [this] {
             // A lost page is written to Error.log with the player's number and the reason the
             // view gave.
             return ReadSupportFile(QStringLiteral("Error.log"))
                 .contains("TYoutubeCtrl.PageLost:player 4 lost its page, whose process crashed; "
                           "its page is loaded anew");
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Cleared for each row, since the previous row ends with it set.
        IsClosing = false;
        TPanel panel(4);
        Load(panel);
        // Mute is pressed before the fault to show that the reset releases it.
        panel.Ctrls.BtnMute->setChecked(true);
        row.fault(panel);

        EXPECT_TRUE(row.logged());
        // A new gate loads the page again, with a key of its own: an address that differs from
        // the one before beyond its fragment, so that the web view makes a new page of it.
        ASSERT_EQ(panel.Browser.Navigations.size(), 2);
        EXPECT_NE(QUrl(panel.Browser.Navigations[1]).adjusted(QUrl::RemoveFragment),
                  QUrl(panel.Browser.Navigations[0]).adjusted(QUrl::RemoveFragment));
        // The reset clears the id box, the title and mute, drops the loaded video and returns the
        // state to psNone.
        EXPECT_TRUE(panel.Ctrls.VideoIDBox->text().isEmpty());
        EXPECT_TRUE(panel.Ctrls.VideoTitle->text().isEmpty());
        EXPECT_FALSE(panel.Ctrls.BtnMute->isChecked());
        EXPECT_FALSE(panel.Ctrl.VideoLoaded());
        EXPECT_EQ(panel.Ctrl.PlayerState(), psNone);

        IsClosing = true; // closing: errors, lost pages and states are ignored
        row.fault(panel);
        // A playing report while closing leaves the state at psNone, and the fault adds no
        // navigation.
        panel.Ctrl.PlayerStateChanged(1);
        EXPECT_EQ(panel.Browser.Navigations.size(), 2);
        EXPECT_EQ(panel.Ctrl.PlayerState(), psNone);
    }
}

// The video window, and with it the view, goes after the players: what the view tells once its
// player has gone reaches nobody.
TEST_F(YoutubeCtrlTest, APlayerThatHasGoneHearsNothingOfItsView)
{
    TPanel panel(3);
    // The controller is destroyed while its view lives on; the loss the view then reports must log
    // nothing and navigate nowhere.
    panel.Player.reset();
    panel.Browser.LosePage(QStringLiteral("lost its page, whose process crashed"));
    EXPECT_FALSE(ReadSupportFile(QStringLiteral("Error.log")).contains("PageLost"));
    EXPECT_EQ(panel.Browser.Navigations.size(), 1);
}

TEST_F(YoutubeCtrlTest, DesktopIsRestoredAndSavedOnlyWithBackupDesktop)
{
    // Stored as a link with volume 30; LoadFromOptions extracts the id into the box, turns the
    // load button on and sets InitVolume.
    Options->NonUI()->SetPlayerVideoID(2, QStringLiteral("https://youtu.be/") + kId);
    Options->NonUI()->SetPlayerVolume(2, 30);
    {
        TPanel panel(2);
        panel.Ctrl.LoadFromOptions();
        EXPECT_EQ(panel.Ctrls.VideoIDBox->text(), kId);
        EXPECT_TRUE(panel.Ctrls.BtnVideoLoad->isEnabled());
        EXPECT_EQ(panel.Ctrls.InitVolume->value(), 30);
        // Until a load takes up an id, what was restored is saved again as it was stored: a
        // run without loads keeps the desktop, whatever the volume buttons and a load of no id
        // did meanwhile.
        panel.Ctrls.BtnVolumeUp->click();
        Load(panel, QStringLiteral("not an id"));
        panel.Ctrl.SaveToOptions();
        EXPECT_EQ(Options->NonUI()->PlayerVideoID(2), QStringLiteral("https://youtu.be/") + kId);
        EXPECT_EQ(Options->NonUI()->PlayerVolume(2), 30);
        // From the first load on: the id it took up and the current volume.
        panel.Ctrls.InitVolume->setValue(70);
        // This load succeeds, so from now on saving writes the id it took up and the current 70.
        Load(panel);
        panel.Ctrl.SaveToOptions();
        EXPECT_EQ(Options->NonUI()->PlayerVideoID(2), kId);
        EXPECT_EQ(Options->NonUI()->PlayerVolume(2), 70);
    }

    // With BackupDesktop off, nothing is restored, and saving leaves the stored id and volume as
    // they were even though a load of another id was tried.
    Options->General()->SetBackupDesktop(false);
    Options->NonUI()->SetPlayerVideoID(2, kId);
    Options->NonUI()->SetPlayerVolume(2, 20);
    TPanel panel(2);
    panel.Ctrl.LoadFromOptions();
    EXPECT_TRUE(panel.Ctrls.VideoIDBox->text().isEmpty());
    Load(panel, QStringLiteral("M7lc1UVf-VE"));
    panel.Ctrl.SaveToOptions();
    EXPECT_EQ(Options->NonUI()->PlayerVideoID(2), kId);
    EXPECT_EQ(Options->NonUI()->PlayerVolume(2), 20);
}

// A restored player loads its video once, when its own page is ready: another page's "AutoStart"
// would send it to a page not ready yet, or start over the video it plays.
TEST_F(YoutubeCtrlTest, ARestoredPlayerLoadsOnceWhenItsOwnPageIsReady)
{
    const QString second = QStringLiteral("secondVideo");
    FSite.AddVideo(second, QStringLiteral("Second"));
    // Each of the four panels starts with autoStart and gets its own box text, as a restore would
    // set it.
    TPanel first(1, true);
    TPanel other(2, true);
    TPanel invalid(3, true);
    TPanel reset(4, true);
    first.Ctrls.VideoIDBox->setText(kId);
    other.Ctrls.VideoIDBox->setText(second);
    invalid.Ctrls.VideoIDBox->setText(QStringLiteral("not an id"));
    reset.Ctrls.VideoIDBox->setText(QStringLiteral("M7lc1UVf-VE"));
    reset.Ctrls.BtnStop->click(); // before its page is ready: the restore is given up
    QStringList bus;
    // Records every message the bus carries, so the AutoStart announcements can be counted.
    const int spy = TMessageManager::DefaultManager().SubscribeToMessage([&](const QString &m) { bus << m; });
    const auto loads = [](const TPanel &panel) {
        return panel.Browser.Scripts.filter(QStringLiteral("loadVideo_Player(")).size();
    };

    // The first ready page announces AutoStart once and loads only its own video; the other
    // panels, whose pages aren't ready, load nothing because of it.
    first.Ctrl.PlayerReady();
    EXPECT_EQ(bus, QStringList{QStringLiteral("AutoStart")});
    EXPECT_EQ(first.Ctrl.PlayerState(), psReady);
    EXPECT_EQ(first.LastScript(), QStringLiteral("loadVideo_Player(\"dQw4w9WgXcQ\",50,\"medium\")"));
    EXPECT_EQ(first.Ctrls.VideoTitle->text(), QStringLiteral("Never gonna"));
    EXPECT_EQ(loads(other), 0);
    EXPECT_EQ(FSite.InfoRequests(), QStringList{kId});

    other.Ctrl.PlayerReady();
    invalid.Ctrl.PlayerReady();
    reset.Ctrl.PlayerReady();
    // Each of the four first ready reports adds one AutoStart, the reset panel's included, though
    // the invalid and reset panels load nothing.
    EXPECT_EQ(bus.size(), 4);
    EXPECT_EQ(other.LastScript(),
              QStringLiteral("loadVideo_Player(\"secondVideo\",50,\"medium\")"));
    // At its ready report, the invalid panel's box is emptied rather than loaded.
    EXPECT_TRUE(invalid.Ctrls.VideoIDBox->text().isEmpty()); // neither an id nor a link
    EXPECT_FALSE(invalid.Ctrl.VideoLoaded());
    EXPECT_FALSE(reset.Ctrl.VideoLoaded());

    first.Ctrl.PlayerReady(); // later ready reports, a reset included, start nothing
    first.Ctrls.BtnStop->click();
    first.Ctrl.PlayerReady();
    EXPECT_EQ(bus.size(), 4);
    EXPECT_EQ(loads(first), 1);
    EXPECT_EQ(loads(other), 1);
    // Info and thumbnail requests were made once per video; the invalid and reset panels asked the
    // site for nothing.
    EXPECT_EQ(FSite.InfoRequests(), (QStringList{kId, second}));
    EXPECT_EQ(FSite.ThumbnailRequests(), (QStringList{kId, second}));
    // Unsubscribed before the test returns, since the handler captures the local list.
    TMessageManager::DefaultManager().Unsubscribe(spy);
}
