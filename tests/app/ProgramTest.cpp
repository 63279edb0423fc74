#include "AppHooks.h"
#include "Dialogs.h"
#include "Globals.h"
#include "HistoryUnit.h"
#include "MainFormUnit.h"
#include "MessageBus.h"
#include "OptionsUnit.h"
#include "ProgramUnit.h"
#include "TestSupport.h"
#include "YoutubeCtrlUnit.h"
#include "YoutubeVideoFormUnit.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

namespace {

// The whole program in this process: page server, the three windows, the players.
class ProgramTest : public TempAppDirTest
{
protected:
    void TearDown() override
    {
        FProgram.reset();
        DialogSeam = TDialogSeam();
        TempAppDirTest::TearDown();
    }

    void Start()
    {
        FProgram = std::make_unique<TProgram>();
        FProgram->Start();
        // The first activation of the main window builds the players, then the history.
        ASSERT_TRUE(PumpUntil([] { return History != nullptr; }));
    }

    // What the close button does; true when the window accepted the close.
    bool CloseMainWindow() { return MainForm->close(); }

    std::unique_ptr<TProgram> FProgram;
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

TEST_F(ProgramTest, AFailedSaveIsShownAndKeepsTheWindowOpen)
{
    QStringList shown;
    DialogSeam.ShowMessage = [&](const QString &text) { shown << text; };
    Start();
    // A folder in place of the options file: it cannot be written.
    ASSERT_TRUE(QDir(AppSupportDir).mkpath(QStringLiteral("Tetravue.ini")));

    EXPECT_FALSE(CloseMainWindow());
    EXPECT_TRUE(MainForm->isVisible());
    EXPECT_TRUE(IsClosing);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Tetravue.ini")));

    // Once the cause is gone, the next close runs every step again and succeeds.
    ASSERT_TRUE(QDir(SupportPath(QStringLiteral("Tetravue.ini"))).removeRecursively());
    EXPECT_TRUE(CloseMainWindow());
    EXPECT_TRUE(QFileInfo(SupportPath(QStringLiteral("Tetravue.ini"))).isFile());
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
