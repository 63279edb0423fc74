#include "AppHooks.h"
#include "ColorComboEx.h"
#include "ColorDialogFormUnit.h"
#include "CommonUnit.h"
#include "Dialogs.h"
#include "FakeVideoSite.h"
#include "Globals.h"
#include "HistoryUnit.h"
#include "MainFormUnit.h"
#include "MessageBus.h"
#include "OptionsUnit.h"
#include "ProgramFixture.h"
#include "ProgramUnit.h"
#include "SimpleGateUnit.h"
#include "TestSupport.h"
#include "VideoSearch.h"
#include "YoutubeCtrlUnit.h"
#include "YoutubeVideoFormUnit.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>

#include <memory>

namespace {

// The question a close that cannot save asks.
const QString kCloseAnyway = QStringLiteral("Close anyway without saving?");

class ProgramTest : public ProgramFixture
{
protected:
    // What the close button does; true when the window accepted the close.
    bool CloseMainWindow() { return MainForm->close(); }
};

} // namespace

TEST_F(ProgramTest, FirstStartBuildsThePlayersAndTheHistoryOnce)
{
    Start();
    EXPECT_EQ(MainForm->pos(), QPoint(0, 0)); // MainFormLeft and MainFormTop default to 0
    EXPECT_EQ(MainForm->TabControl1->currentWidget(), MainForm->TabItem1);
    EXPECT_EQ(MainForm->TabControl1->TabWidth(0), 128);
    EXPECT_EQ(MainForm->TabControl1->TabWidth(1), 96);
    EXPECT_FALSE(MainForm->PopupBase->isVisible());
    EXPECT_TRUE(YoutubeVideoForm->isVisible());
    for (int n = 1; n <= 4; ++n) {
        ASSERT_NE(MainForm->Player(n), nullptr) << n;
        EXPECT_EQ(MainForm->Player(n)->PlayerNo(), n);
    }
    const TYoutubeCtrl *first = MainForm->Player(1);
    const THistory *history = History;

    // Later activations build nothing again; other texts on the bus leave the window alone.
    YoutubeVideoForm->activateWindow();
    MainForm->activateWindow();
    QTest::qWait(50);
    TMessageManager::DefaultManager().SendMessage(QStringLiteral("AutoStart"));
    TMessageManager::DefaultManager().SendMessage(QStringLiteral("ScriptLoaded_1"));
    EXPECT_EQ(MainForm->Player(1), first);
    EXPECT_EQ(History, history);
    EXPECT_FALSE(QFileInfo::exists(SupportPath(QStringLiteral("Tetravue.ini"))));
}

// The video window's close button hides it; the main window's next activation shows it again,
// its players as they were.
TEST_F(ProgramTest, AClosedVideoWindowComesBackAtTheMainWindowsNextActivation)
{
    Start();
    const TYoutubeVideoForm *videoForm = YoutubeVideoForm;
    TYoutubeCtrl *players[4];
    TSimpleGate *gates[4];
    for (int n = 1; n <= 4; ++n) {
        players[n - 1] = MainForm->Player(n);
        gates[n - 1] = players[n - 1]->Gate();
    }
    MainForm->VideoID_2->setText(QStringLiteral("dQw4w9WgXcQ"));

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        YoutubeVideoForm->activateWindow();
        ASSERT_TRUE(PumpUntil([] { return YoutubeVideoForm->isActiveWindow(); }));
        ASSERT_TRUE(YoutubeVideoForm->close());
        ASSERT_TRUE(YoutubeVideoForm->isHidden());
        ASSERT_FALSE(MainForm->isActiveWindow());
        MainForm->activateWindow();
        EXPECT_TRUE(PumpUntil([] { return YoutubeVideoForm->isVisible(); }));
    }
    {
        SCOPED_TRACE("an activation while the program closes");
        YoutubeVideoForm->activateWindow();
        ASSERT_TRUE(PumpUntil([] { return YoutubeVideoForm->isActiveWindow(); }));
        ASSERT_TRUE(YoutubeVideoForm->close());
        IsClosing = true;
        MainForm->activateWindow();
        ASSERT_TRUE(PumpUntil([] { return MainForm->isActiveWindow(); }));
        EXPECT_TRUE(YoutubeVideoForm->isHidden());
        IsClosing = false;
    }
    EXPECT_EQ(YoutubeVideoForm, videoForm);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(MainForm->Player(n), players[n - 1]) << n;
        EXPECT_EQ(MainForm->Player(n)->Gate(), gates[n - 1]) << n; // no reset
    }
    EXPECT_EQ(MainForm->VideoID_2->text(), QStringLiteral("dQw4w9WgXcQ"));
}

namespace {

// Notes the main window's first paint, wherever in the program it comes.
class TFirstPaintWatch : public QObject
{
public:
    TFirstPaintWatch() { QCoreApplication::instance()->installEventFilter(this); }
    bool Drawn = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && qobject_cast<TMainForm *>(watched) != nullptr)
            Drawn = true;
        return false;
    }
};

} // namespace

// The platform activates the window before it draws it; the players are built on that first
// activation all the same, once, but only after the window's first frame. The video window and
// the colour dialog, hidden at start, are made in between.
TEST_F(ProgramTest, ThePlayersAreBuiltOnceTheMainWindowIsDrawn)
{
    TFirstPaintWatch watch;
    QList<bool> drawnAtOnShown;
    bool windowsAtOnShown = false;
    const int spy = TMessageManager::DefaultManager().SubscribeToMessage([&](const QString &text) {
        if (text == QLatin1String("OnShown")) {
            drawnAtOnShown << watch.Drawn;
            windowsAtOnShown = YoutubeVideoForm != nullptr && ColorDialogForm != nullptr &&
                               ColorDialogForm->FormBase()->parentWidget() == MainForm->PopupBase;
        }
    });
    Start();
    TMessageManager::DefaultManager().Unsubscribe(spy);
    EXPECT_EQ(drawnAtOnShown, QList<bool>{true});
    EXPECT_TRUE(windowsAtOnShown);
}

// A close before the first frame (a termination signal at start) finds no video window yet: its
// stored place is kept, nothing is built afterwards, and the program still ends in order.
TEST_F(ProgramTest, AClosedBeforeTheFirstFrameKeepsTheVideoWindowsPlace)
{
    WriteSupportFile(QStringLiteral("Tetravue.ini"), "[NonUI]\nYoutubeFormLeft=300\nYoutubeFormTop=200\n");
    FProgram = std::make_unique<TProgram>();
    FProgram->Start();
    ASSERT_EQ(YoutubeVideoForm, nullptr);
    MainForm->SetClosingUnattended(true);
    ASSERT_TRUE(CloseMainWindow());
    // Past the activation that stands in for a missing window manager.
    const auto *fallback = MainForm->findChild<QTimer *>(TMainForm::ActivationFallbackName);
    ASSERT_NE(fallback, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return !fallback->isActive(); }));
    EXPECT_EQ(YoutubeVideoForm, nullptr);
    EXPECT_EQ(MainForm->Player(1), nullptr);
    const QByteArray ini = ReadSupportFile(QStringLiteral("Tetravue.ini"));
    EXPECT_TRUE(ini.contains("\nYoutubeFormLeft=300\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("\nYoutubeFormTop=200\n"));
    FProgram->Stop();
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_EQ(ColorDialogForm, nullptr);
}

TEST_F(ProgramTest, ClosingSavesTheDesktopTheOptionsAndTheHistory)
{
    Start();
    MainForm->move(120, 80);
    YoutubeVideoForm->move(300, 200);
    QTest::qWait(50);
    const QPoint mainAt = MainForm->pos();
    const QPoint videoAt = YoutubeVideoForm->pos();

    EXPECT_TRUE(CloseMainWindow());
    EXPECT_TRUE(IsClosing);
    const QByteArray ini = ReadSupportFile(QStringLiteral("Tetravue.ini"));
    EXPECT_TRUE(ini.contains(QStringLiteral("\nMainFormLeft=%1\n").arg(mainAt.x()).toUtf8())) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("\nYoutubeFormTop=%1\n").arg(videoAt.y()).toUtf8()));
    EXPECT_TRUE(ini.contains("\nPlayer1_VideoID=\n"));
    EXPECT_EQ(ReadSupportFile(QStringLiteral("History.dat")), QByteArray("\xEF\xBB\xBF"));

    FProgram->Stop(); // the store is freed and flushes once more
    EXPECT_EQ(Options, nullptr);
    EXPECT_EQ(History, nullptr);
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Tetravue.ini")).contains("[BasicConnection]"));
}

// A close that cannot save asks whether to close anyway. Kept open, the program is as it was
// before the close: a page's event reaches its player, the Settings page answers, and the next
// close tries every step again.
TEST_F(ProgramTest, AFailedSaveAsksAndKeptOpenTheProgramRunsOn)
{
    QStringList asked;
    DialogSeam.AskYesNo = [&](const QString &text, const QString &question) {
        asked << text << question;
        return false;
    };
    Start();
    // A folder in place of the options file: it cannot be written.
    ASSERT_TRUE(QDir(AppSupportDir).mkpath(QStringLiteral("Tetravue.ini")));

    EXPECT_FALSE(CloseMainWindow());
    EXPECT_TRUE(MainForm->isVisible());
    EXPECT_FALSE(IsClosing);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("Tetravue.ini")));
    EXPECT_EQ(asked[1], kCloseAnyway);

    // An event of player 1's page, as its gate hands it on.
    TMessageManager::DefaultManager().SendMessage(QStringLiteral("PlayerStateChanged(1)_1"));
    EXPECT_TRUE(PumpUntil([] { return MainForm->Player(1)->PlayerState() == psPlaying; }));
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem5);        // "Settings"
    QTest::mouseClick(Options->MenuButtons().value(0), Qt::LeftButton); // "General"
    auto *clockColour = qobject_cast<TColorComboEx *>(Options->General()->Item(7)->Control());
    ASSERT_NE(clockColour, nullptr);
    QTest::mouseClick(clockColour->Glyph(), Qt::LeftButton); // opens the colour dialog
    EXPECT_TRUE(MainForm->PopupBase->isVisible());

    // Once the cause is gone, the next close runs every step again and succeeds.
    ASSERT_TRUE(QDir(SupportPath(QStringLiteral("Tetravue.ini"))).removeRecursively());
    EXPECT_TRUE(CloseMainWindow());
    EXPECT_TRUE(IsClosing);
    EXPECT_TRUE(QFileInfo(SupportPath(QStringLiteral("Tetravue.ini"))).isFile());
    EXPECT_EQ(asked.size(), 2);
}

// A close that cannot save says why where someone sees it: to the user, who is asked whether to
// close anyway, and in the log while the log still takes a line; on the terminal when nothing
// can be written, and without a question when nobody is there. Closed anyway, the program ends
// and the files stay as they were; kept open, it saves them at a close once the folder takes
// files again.
TEST_F(ProgramTest, AFailedSaveAtCloseSaysWhyAndLeavesTheFilesWhole)
{
    if (!RunWithOwnMounts())
        return;
    enum class TAnswer : std::uint8_t
    {
        CloseAnyway,
        KeepOpen,
        Unattended
    };
    const struct
    {
        TFailingFolder::TKind Kind;
        TAnswer Answer;
        const char *Name;
    } cases[] = {
        {TFailingFolder::Full, TAnswer::CloseAnyway, "full, closed anyway"},
        {TFailingFolder::Full, TAnswer::KeepOpen, "full, kept open"},
        {TFailingFolder::ReadOnly, TAnswer::CloseAnyway, "read-only, closed anyway"},
        {TFailingFolder::ReadOnly, TAnswer::KeepOpen, "read-only, kept open"},
        {TFailingFolder::ReadOnly, TAnswer::Unattended, "read-only, by a signal"},
    };
    const QByteArray ini("\xEF\xBB\xBF[NonUI]\nPlayer1_Volume=20\n\n");
    const QByteArray history("\xEF\xBB\xBF"
                             "aaaaaaaaaaa,100,200,A title\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TFailingFolder folder(AppSupportDir, c.Kind);
        ASSERT_TRUE(folder.Mounted());
        ASSERT_TRUE(QDir(ImagesDir).mkpath(QStringLiteral(".")));
        WriteSupportFile(QStringLiteral("Tetravue.ini"), ini);
        WriteSupportFile(QStringLiteral("History.dat"), history);
        WriteSupportFile(QStringLiteral("Error.log"), "an earlier line\n");
        QStringList asked;
        DialogSeam.AskYesNo = [&](const QString &text, const QString &question) {
            asked << text << question;
            return c.Answer == TAnswer::CloseAnyway;
        };
        Start();
        ASSERT_TRUE(folder.Break());

        MainForm->SetClosingUnattended(c.Answer == TAnswer::Unattended);
        testing::internal::CaptureStderr();
        EXPECT_EQ(CloseMainWindow(), c.Answer != TAnswer::KeepOpen);
        const QString terminal = QString::fromStdString(testing::internal::GetCapturedStderr());
        const QString reason = QLatin1String(
            c.Kind == TFailingFolder::Full ? "No space left on device" : "Read-only file system");
        const QString why = QStringLiteral("cannot write %1: %2")
                                .arg(SupportPath(QStringLiteral("Tetravue.ini")), reason);
        const QString line = QStringLiteral("-TMainForm.FormCloseQuery:") + why + QLatin1Char('\n');
        if (c.Kind == TFailingFolder::ReadOnly) {
            EXPECT_TRUE(terminal.contains(line)) << terminal.toStdString();
        } else {
            const QString log = QString::fromUtf8(ReadSupportFile(QStringLiteral("Error.log")));
            EXPECT_TRUE(log.contains(line)) << log.toStdString();
        }
        const QStringList question{why, kCloseAnyway};
        EXPECT_EQ(asked, c.Answer == TAnswer::Unattended ? QStringList() : question);
        EXPECT_EQ(IsClosing.load(), c.Answer != TAnswer::KeepOpen);
        EXPECT_EQ(ReadSupportFile(QStringLiteral("Tetravue.ini")), ini);
        EXPECT_EQ(ReadSupportFile(QStringLiteral("History.dat")), history);

        if (c.Answer == TAnswer::KeepOpen) {
            EXPECT_TRUE(MainForm->isVisible());
            ASSERT_TRUE(folder.Mend());
            EXPECT_TRUE(CloseMainWindow());
            EXPECT_EQ(asked.size(), 2);
            const QByteArray saved = ReadSupportFile(QStringLiteral("Tetravue.ini"));
            EXPECT_TRUE(saved.contains("\nPlayer1_Volume=20\n")) << saved.toStdString();
            EXPECT_TRUE(saved.contains("[BasicConnection]"));
            EXPECT_TRUE(ReadSupportFile(QStringLiteral("History.dat")).contains("aaaaaaaaaaa,"));
            FProgram->Stop();
            EXPECT_EQ(FProgram->Unsaved(), QStringList());
            FProgram.reset();
            continue;
        }
        FProgram->Stop(); // the store's last flush fails as well
        // Closed anyway or by a signal, the program ends saying why, once.
        EXPECT_EQ(FProgram->Unsaved(), QStringList{why});
        FProgram.reset();
        EXPECT_EQ(ReadSupportFile(QStringLiteral("Tetravue.ini")), ini);
        EXPECT_EQ(ReadSupportFile(QStringLiteral("History.dat")), history);
    }
}

// The options store writes its file once more when the main window goes: a failure there, after
// a close that saved everything, is told as well.
TEST_F(ProgramTest, TheStoresLastWriteThatFailsIsToldAtTheEnd)
{
    Start();
    ASSERT_TRUE(CloseMainWindow());
    ASSERT_TRUE(QFile::remove(SupportPath(QStringLiteral("Tetravue.ini"))));
    ASSERT_TRUE(QDir(AppSupportDir).mkdir(QStringLiteral("Tetravue.ini")));
    FProgram->Stop();
    ASSERT_EQ(FProgram->Unsaved().size(), 1);
    const QString why = FProgram->Unsaved().front();
    EXPECT_TRUE(why.startsWith(QStringLiteral("cannot write ") + SupportPath(QStringLiteral("Tetravue.ini"))))
        << why.toStdString();
    const QString log = QString::fromUtf8(ReadSupportFile(QStringLiteral("Error.log")));
    EXPECT_EQ(log.count(QStringLiteral("-TMainForm.FormDestroy:") + why + QLatin1Char('\n')), 1)
        << log.toStdString();
}

TEST_F(ProgramTest, AFailedFirstShowingIsLoggedAndTheCloseSavesWhatThereIs)
{
    // The main window alone: its first showing finds no video window to put players into.
    ASSERT_EQ(YoutubeVideoForm, nullptr);
    IsClosing = false;
    MainForm = new TMainForm();
    MainForm->FormCreate();
    MainForm->show();
    ASSERT_TRUE(PumpUntil([this] {
        return ReadSupportFile(QStringLiteral("Error.log")).contains("-TMainForm.OnShown:");
    }));
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(MainForm->Player(n), nullptr) << n;
    EXPECT_EQ(History, nullptr);

    EXPECT_TRUE(CloseMainWindow());
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Tetravue.ini")).contains("\nMainFormLeft="));
    EXPECT_FALSE(QFileInfo::exists(SupportPath(QStringLiteral("History.dat"))));
    delete MainForm;
    MainForm = nullptr;
    EXPECT_EQ(Options, nullptr);
    EXPECT_EQ(ReadSupportFile(QStringLiteral("Error.log")).count('\n'), 1);
}

TEST_F(ProgramTest, TheOverlayAndTheLogButton)
{
    Start();
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem5);
    MainForm->ShowPopup();
    EXPECT_TRUE(MainForm->PopupBase->isVisible());
    QTest::mouseClick(MainForm->PopupBase, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(MainForm->PopupBase->isVisible());

    IsClosing = true; // closing: the overlay neither opens nor closes
    MainForm->ShowPopup();
    EXPECT_FALSE(MainForm->PopupBase->isVisible());
    IsClosing = false;
    MainForm->ShowPopup();
    IsClosing = true;
    MainForm->HidePopup();
    EXPECT_TRUE(MainForm->PopupBase->isVisible());
    IsClosing = false;

    ASSERT_FALSE(MainForm->Memo1->toPlainText().isEmpty()); // start-up wrote debug lines
    MainForm->SpeedButton2->click();
    EXPECT_TRUE(MainForm->Memo1->toPlainText().isEmpty());
    AppHooks.DebugLine(QStringLiteral("next"));
    EXPECT_EQ(MainForm->Memo1->toPlainText(), QStringLiteral("next"));
}

// Debug lines written before the window is first drawn are held back, so that the log costs the
// first frame nothing, and reach it once it is, in the order written, ahead of every later line.
TEST_F(ProgramTest, DebugLinesFromBeforeTheFirstFrameReachTheLogInOrder)
{
    FProgram = std::make_unique<TProgram>();
    FProgram->Start();
    DebugLog(QStringLiteral("before the first frame"));
    EXPECT_TRUE(MainForm->Memo1->toPlainText().isEmpty());
    ASSERT_TRUE(PumpUntil([] { return History != nullptr; }));
    DebugLog(QStringLiteral("after it"));
    const QStringList lines = MainForm->Memo1->toPlainText().split(QLatin1Char('\n'));
    const auto at = [&](const QString &end) {
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].endsWith(end))
                return i;
        return -1;
    };
    const int options = at(QStringLiteral(" TOptionsItem.ReadIni")); // written while the store was made
    const int before = at(QStringLiteral(" before the first frame"));
    ASSERT_GE(options, 0) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_LT(options, before);
    EXPECT_EQ(at(QStringLiteral(" after it")), lines.size() - 1);
    EXPECT_LT(before, lines.size() - 1);
}

TEST_F(ProgramTest, StoredPositionsAndRestoredIdsAreUsedAtTheNextStart)
{
    WriteSupportFile(QStringLiteral("Tetravue.ini"),
                     "[NonUI]\nMainFormLeft=40\nMainFormTop=30\nPlayer3_VideoID=https://youtu.be/dQw4w9WgXcQ\n"
                     "Player3_Volume=20\n");
    Start();
    EXPECT_EQ(MainForm->pos(), QPoint(40, 30));
    EXPECT_EQ(MainForm->VideoID_3->text(), QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_EQ(MainForm->InitVolume_3->value(), 20);
    EXPECT_TRUE(MainForm->BtnVideoLoad_3->isEnabled());
}

namespace {

PVideoRec SearchRecord(const QString &id, const QString &length, const QString &published, const QString &views)
{
    auto *rec = new TVideoRec;
    rec->ID = id;
    rec->Title = QStringLiteral("Title ") + id;
    rec->Length = length;
    rec->PublishedTime = published;
    rec->ViewCount = views;
    return rec;
}

QString Detail(int index)
{
    return MainForm->ListView2->Items()->Item(index)->Detail();
}

// Clicks the centre of a drawable of a list item, as a user would.
void ClickDrawable(TListView *list, int index, const QString &name)
{
    const TListViewItem *item = list->Items()->Item(index);
    const QRectF rect = list->DrawableRect(*item->FindDrawable(name), list->ItemRect(index));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center().toPoint());
}

} // namespace

TEST_F(ProgramTest, SearchResultsShowTheirDetailAndReplaceThePreviousOnes)
{
    Start();
    QList<PVideoRec> first{SearchRecord(QStringLiteral("aaaaaaaaaaa"), QStringLiteral(" 3:0 5 "), QStringLiteral("1 day ago"),
                                        QStringLiteral("10 views")),
                           nullptr,
                           SearchRecord(QStringLiteral("bbbbbbbbbbb"), QStringLiteral("   "), QStringLiteral("2 days ago"),
                                        QStringLiteral("5 watching")),
                           SearchRecord(QStringLiteral("ccccccccccc"), QStringLiteral("1:00"), QString(), QString())};
    MainForm->SetSearchResult(first);
    TListViewItems *items = MainForm->ListView2->Items();
    ASSERT_EQ(items->Count(), 3);
    EXPECT_EQ(items->Item(0)->Text(), QStringLiteral("Title aaaaaaaaaaa"));
    EXPECT_EQ(Detail(0), QStringLiteral("1 day ago  [3:05]  10 views"));
    EXPECT_EQ(Detail(1), QStringLiteral("2 days ago  [LIVE]  5 watching"));
    EXPECT_EQ(Detail(2), QStringLiteral("[1:00]"));
    EXPECT_EQ(items->Item(2)->TagObject()->ID, QStringLiteral("ccccccccccc"));

    QList<PVideoRec> none;
    MainForm->SetSearchResult(none); // nothing handed over: the list keeps its items
    EXPECT_EQ(items->Count(), 3);

    QList<PVideoRec> second{SearchRecord(QStringLiteral("ddddddddddd"), QString(), QString(), QString())};
    MainForm->SetSearchResult(second);
    ASSERT_EQ(items->Count(), 1);
    EXPECT_EQ(Detail(0), QStringLiteral("[LIVE]"));

    MainForm->Edit1->clear();
    MainForm->SpeedButton4->click(); // an empty keyword starts nothing
    EXPECT_FALSE(TVideoSearch::AnyRunning());
    MainForm->Edit1->setText(QStringLiteral("kept"));
    MainForm->ClearEditButton1->click();
    EXPECT_TRUE(MainForm->Edit1->text().isEmpty());
    EXPECT_EQ(items->Count(), 1);
}

TEST_F(ProgramTest, OnlyTheAccessoryOpensThePlayWithMenuAndPlayer3AloneLoads)
{
    TFakeVideoSite site;
    site.AddVideo(QStringLiteral("dQw4w9WgXcQ"), QStringLiteral("Never gonna"));
    Start();
    auto *rec = new TVideoRec;
    rec->ID = QStringLiteral("dQw4w9WgXcQ");
    rec->DateTime = QDateTime::currentDateTime();
    History->Add(rec);
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem2); // "History"
    ASSERT_TRUE(PumpUntil([] { return MainForm->ListView1->viewport()->width() > 500; }));

    for (const char *name : {"Text1", "Text2", "Image4"}) {
        ClickDrawable(MainForm->ListView1, 0, QString::fromLatin1(name));
        EXPECT_FALSE(MainForm->PopupMenu1->isVisible()) << name;
    }
    EXPECT_TRUE(MainForm->ListviewVideoID().isEmpty());
    ClickDrawable(MainForm->ListView1, 0, QStringLiteral("Accessory3"));
    EXPECT_TRUE(MainForm->PopupMenu1->isVisible());
    EXPECT_EQ(MainForm->ListviewVideoID(), QStringLiteral("dQw4w9WgXcQ"));
    MainForm->PopupMenu1->hide(); // dismissed: no player changes
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(MainForm->Player(n)->VideoLoaded()) << n;

    MainForm->MenuItem3->trigger();
    EXPECT_EQ(MainForm->VideoID_3->text(), QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_TRUE(MainForm->Player(3)->VideoLoaded());
    EXPECT_EQ(MainForm->VideoTitle_3->text(), QStringLiteral("Never gonna"));
    for (int n : {1, 2, 4})
        EXPECT_FALSE(MainForm->Player(n)->VideoLoaded()) << n;
    EXPECT_EQ(site.InfoRequests(), QStringList{QStringLiteral("dQw4w9WgXcQ")});
}

TEST(JavaScriptString, AnyTextArrivesAsOneLiteral)
{
    struct Row
    {
        QString text;
        QString literal;
    };
    const Row rows[] = {
        {QStringLiteral("Tokyo"), QStringLiteral("'Tokyo'")},
        {QStringLiteral("O'Hare"), QStringLiteral("'O\\'Hare'")},
        {QStringLiteral("C:\\path \"x\""), QStringLiteral("'C:\\\\path \\\"x\\\"'")},
        {QStringLiteral("a\nb\rc\u2028d\u2029"), QStringLiteral("'a\\nb\\rc\\u2028d\\u2029'")},
        {QStringLiteral("東京都"), QStringLiteral("'東京都'")},
        {QString(), QStringLiteral("''")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(JavaScriptString(row.text), row.literal) << row.text.toStdString();
}

TEST_F(ProgramTest, TheMapPageIsRequestedOnceOnTheFirstShowingOfItsTab)
{
    Start();
    EXPECT_FALSE(MainForm->MapsInited());
    EXPECT_EQ(MainForm->MapGate(), nullptr);
    // Nothing of the map is made before then, not even its view's page.
    EXPECT_EQ(MainForm->WebBrowser1->findChild<QWebEnginePage *>(), nullptr);
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem6);
    ASSERT_TRUE(MainForm->MapsInited());
    const TSimpleGate *gate = MainForm->MapGate();
    ASSERT_NE(gate, nullptr);
    EXPECT_TRUE(PumpUntil([] {
        return MainForm->WebBrowser1->url().toString().endsWith(QStringLiteral("/tetravue/GoogleMaps_v4_en.html"));
    }));
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem1);
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem6);
    EXPECT_EQ(MainForm->MapGate(), gate);
}

TEST_F(ProgramTest, MapInfoIsSavedAtCloseOnlyForAnOpenedMapAndBoxByBox)
{
    WriteSupportFile(QStringLiteral("Tetravue.ini"), "[NonUI]\nMapLatitude=1.5\nMapLongigude=2.5\nMapZommLevel=7\n");
    Start();
    ASSERT_TRUE(CloseMainWindow()); // map never opened: nothing about it is saved or logged
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Error.log")).isEmpty());
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Tetravue.ini")).contains("\nMapZommLevel=7\n"));
    FProgram.reset();

    Start();
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem6);
    ASSERT_TRUE(CloseMainWindow()); // opened but never loaded: empty boxes do not parse
    QByteArray log = ReadSupportFile(QStringLiteral("Error.log"));
    EXPECT_EQ(log.count("-TMainForm.SaveMapInfo:"), 1);
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Tetravue.ini")).contains("\nMapLatitude=1.5000\n"));
    FProgram.reset();

    Start();
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem6);
    MainForm->Edit3->setText(QStringLiteral("35.6894989013672"));
    MainForm->Edit4->setText(QStringLiteral("-139.691"));
    MainForm->Edit5->setText(QStringLiteral("12.5")); // a fractional zoom from a page
    ASSERT_TRUE(CloseMainWindow());
    const QByteArray ini = ReadSupportFile(QStringLiteral("Tetravue.ini"));
    EXPECT_TRUE(ini.contains("\nMapLatitude=35.6895\n")) << ini.toStdString();
    EXPECT_TRUE(ini.contains("\nMapLongigude=-139.6910\n"));
    EXPECT_TRUE(ini.contains("\nMapZommLevel=7\n"));
    log = ReadSupportFile(QStringLiteral("Error.log"));
    EXPECT_EQ(log.count("-TMainForm.SaveMapInfo:"), 2);
}

TEST_F(ProgramTest, AUserAgentAppliedOnTheSettingsPageReachesTheNextRequest)
{
    TFakeVideoSite site;
    site.AddVideo(QStringLiteral("dQw4w9WgXcQ"), QStringLiteral("Never gonna"));
    Start();
    MainForm->TabControl1->setCurrentWidget(MainForm->TabItem5); // "Settings"
    const QList<QToolButton *> sections = Options->MenuButtons();
    ASSERT_EQ(sections.size(), 2);
    EXPECT_EQ(sections[0]->text(), QStringLiteral("General"));
    EXPECT_EQ(sections[1]->text(), QStringLiteral("Connection"));
    QTest::mouseClick(sections[1], Qt::LeftButton);
    ASSERT_EQ(Options->CurrentItemList(), Options->Connection());

    auto *userAgent = qobject_cast<QLineEdit *>(Options->Connection()->Item(5)->Control());
    ASSERT_NE(userAgent, nullptr);
    QTest::mouseClick(userAgent, Qt::LeftButton);
    userAgent->selectAll();
    QTest::keyClicks(userAgent, QStringLiteral("TetravueTest/2.0"));
    QTest::keyClick(userAgent, Qt::Key_Tab);
    EXPECT_NE(Options->Connection()->UserAgent(), QStringLiteral("TetravueTest/2.0")); // held in the row
    QTest::mouseClick(MainForm->Button1, Qt::LeftButton); // "Apply"
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Tetravue.ini")).contains("\nUserAgent=TetravueTest/2.0\n"));

    MainForm->VideoID_1->setText(QStringLiteral("dQw4w9WgXcQ"));
    MainForm->BtnVideoLoad_1->click();
    const auto requests = site.Server().RequestsTo("/oembed");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Headers.find("User-Agent")->second, "TetravueTest/2.0");
}
