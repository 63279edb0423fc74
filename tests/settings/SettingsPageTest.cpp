/*
 * Drives the settings page end to end: a TSettingsHarness window, a TOptions store given its two
 * scroll boxes and the Apply, Cancel and Default buttons, and a global TColorDialogForm for the
 * colour row. Tests click menu buttons, rows and buttons with QTest. They then read the page state
 * from which buttons and the menu bar are enabled, plus the store's getters and the ini file.
 * SetUp makes harness, store and dialog in that order, and TearDown frees them in reverse, then
 * resets DialogSeam, so the hooks and the dialog stay valid as long as the store lives.
 */
#include "AppHooks.h"
#include "ColorDialogFormUnit.h"
#include "Dialogs.h"
#include "Globals.h"
#include "GuardedControls.h"
#include "OptionsUnit.h"
#include "SettingsHarness.h"
#include "TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

enum class TPageState { Idle, Changed, Defaulted, Inconsistent };

// The real store on a stand-in of the Settings tab, with the colour dialog in its overlay.
class SettingsPageTest : public TempAppDirTest
{
protected:
    void SetUp() override
    {
        TempAppDirTest::SetUp();
        FHarness = std::make_unique<TSettingsHarness>();
        FOptions = std::make_unique<TOptions>(FHarness->VertScrollBox1, FHarness->HorzScrollBox1, FHarness->Button1,
                                              FHarness->Button2, FHarness->Button3);
        ColorDialogForm = new TColorDialogForm();
    }
    void TearDown() override
    {
        FOptions.reset();
        delete ColorDialogForm;
        FHarness.reset();
        DialogSeam = TDialogSeam();
        TempAppDirTest::TearDown();
    }

    // Apply and Cancel are expected to be enabled together. Both off with the menu on is Idle,
    // both on with the menu off is Changed, and both on with the menu on is Defaulted. Any other
    // mix is Inconsistent.
    TPageState State() const
    {
        const bool apply = FHarness->Button1->isEnabled();
        const bool menu = FHarness->HorzScrollBox1->isEnabled();
        if (apply != FHarness->Button2->isEnabled())
            return TPageState::Inconsistent;
        if (!apply)
            return menu ? TPageState::Idle : TPageState::Inconsistent;
        return menu ? TPageState::Defaulted : TPageState::Changed;
    }

    QToolButton *MenuButton(int index) const { return FOptions->MenuButtons().at(index); }
    void Show(int menuIndex)
    {
        // Events are processed after the click so queued work from it has run before the test
        // looks at the page.
        QTest::mouseClick(MenuButton(menuIndex), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    void Click(QWidget *button) { QTest::mouseClick(button, Qt::LeftButton); }
    template <typename T> T *ControlOf(TOptionsItemList *group, int index) const
    {
        // Null when the row's control is not built or is of another type.
        return dynamic_cast<T *>(group->Item(index)->Control());
    }
    // Clicks a check box row on its box.
    void Toggle(TOptionsItemList *group, int index)
    {
        auto *check = ControlOf<QCheckBox>(group, index);
        ASSERT_NE(check, nullptr);
        // Clicks 6 px from the left at mid-height, on the box itself rather than its text.
        QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(6, check->height() / 2));
    }
    // Replaces the text of an edit row as a user does.
    void TypeInto(TOptionsItemList *group, int index, const QString &text)
    {
        auto *edit = ControlOf<TEdit>(group, index);
        ASSERT_NE(edit, nullptr);
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // Tab moves focus away, ending the edit as a user would.
        QTest::keyClick(edit, Qt::Key_Tab);
    }
    QString IniText() const { return QString::fromUtf8(ReadSupportFile(QStringLiteral("Tetravue.ini"))); }

    std::unique_ptr<TSettingsHarness> FHarness;
    std::unique_ptr<TOptions> FOptions;
};

// Indexes into MenuButtons, which run left to right in this order.
constexpr int kGeneral = 0;
constexpr int kConnection = 1;
// Rows of the General page.
constexpr int kBackupDesktop = 1;
constexpr int kWindowSize = 2;
constexpr int kClockColor = 7;
// Rows of the Connection page.
constexpr int kUserAgent = 5;
// Row index of ReadTimeout on the Connection page.
constexpr int kReadTimeout = 8;

} // namespace

// Making the store builds one 72-pixel menu button per group, General left of Connection, and no
// rows. Default is enabled but does nothing while no group is shown.
TEST_F(SettingsPageTest, StoreMadeShowsTheMenuButtonsAndNoRows)
{
    QCoreApplication::processEvents();
    ASSERT_EQ(FOptions->MenuButtons().size(), 2);
    EXPECT_EQ(MenuButton(kGeneral)->text(), QStringLiteral("General"));
    EXPECT_EQ(MenuButton(kConnection)->text(), QStringLiteral("Connection"));
    EXPECT_LT(MenuButton(kGeneral)->x(), MenuButton(kConnection)->x());
    for (QToolButton *button : FOptions->MenuButtons()) {
        EXPECT_EQ(button->width(), 72);
        EXPECT_EQ(button->font().pixelSize(), 11);
        EXPECT_EQ(button->toolTip(), QStringLiteral("Scroll with a mouse wheel"));
    }
    EXPECT_EQ(State(), TPageState::Idle);
    EXPECT_TRUE(FHarness->Button3->isEnabled());
    EXPECT_EQ(FOptions->CurrentItemList(), nullptr);

    // Default before any group is shown leaves the page as it is.
    Click(FHarness->Button3);
    EXPECT_EQ(State(), TPageState::Idle);
}

// A row change enables Apply and Cancel and disables the menu bar. The control shows the new value
// at once, while the getter keeps the stored one. Cancel restores the controls from the store, and
// nothing is written.
TEST_F(SettingsPageTest, ChangeThenCancelShowsTheStoredValuesAndWritesNothing)
{
    TOptionsGeneral *general = FOptions->General();
    Show(kGeneral);
    EXPECT_EQ(FOptions->CurrentItemList(), general);
    EXPECT_TRUE(MenuButton(kGeneral)->isChecked());
    EXPECT_EQ(State(), TPageState::Idle); // building raises no change

    Toggle(general, kBackupDesktop);
    EXPECT_EQ(State(), TPageState::Changed);
    EXPECT_EQ(ControlOf<QCheckBox>(general, kBackupDesktop)->text(), QStringLiteral("No"));
    EXPECT_TRUE(general->BackupDesktop()); // held in the row

    // The menu bar is disabled: Connection cannot be opened.
    Click(MenuButton(kConnection));
    EXPECT_EQ(FOptions->CurrentItemList(), general);

    Click(FHarness->Button2);
    EXPECT_EQ(State(), TPageState::Idle);
    EXPECT_TRUE(ControlOf<QCheckBox>(general, kBackupDesktop)->isChecked());
    EXPECT_EQ(ControlOf<QCheckBox>(general, kBackupDesktop)->text(), QStringLiteral("Yes"));
    EXPECT_FALSE(QDir(AppSupportDir).exists(QStringLiteral("Tetravue.ini")));
}

// Apply stores the shown group and writes its whole section, not just the changed key. Sections of
// groups never written stay out of the file.
TEST_F(SettingsPageTest, ApplyStoresTheShownGroupAndFlushesItsWholeSection)
{
    TOptionsGeneral *general = FOptions->General();
    Show(kGeneral);
    Toggle(general, kBackupDesktop);
    Click(FHarness->Button1);
    EXPECT_EQ(State(), TPageState::Idle);
    EXPECT_FALSE(general->BackupDesktop());

    const QString ini = IniText();
    EXPECT_TRUE(ini.contains(QStringLiteral("[General]\nBackupDesktop=0\nWindowSize=0\nShowLocalTime=0\n"
                                            "TiemZoneOffset=0\nClockPosition=4\nClockColor=$A0404040\n"
                                            "IsJapaneseMode=0\nSaveMapInfo=1\n")))
        << ini.toStdString();
    EXPECT_FALSE(ini.contains(QStringLiteral("[BasicConnection]")));
    EXPECT_FALSE(ini.contains(QStringLiteral("Caption")));
}

// Default fills the controls with defaults and enables Apply and Cancel but keeps the menu bar
// usable. Cancel shows the stored values again, while Apply stores every default, e.g. the clock
// colour back to 0xA0404040.
TEST_F(SettingsPageTest, DefaultShowsDefaultsThatApplyStoresAndCancelDrops)
{
    TOptionsGeneral *general = FOptions->General();
    general->SetBackupDesktop(false);
    general->SetClockBackColor(0xFF102030);
    Show(kGeneral);

    Click(FHarness->Button3);
    EXPECT_EQ(State(), TPageState::Defaulted);
    EXPECT_TRUE(ControlOf<QCheckBox>(general, kBackupDesktop)->isChecked());
    EXPECT_FALSE(general->BackupDesktop());
    Click(FHarness->Button2);
    EXPECT_EQ(State(), TPageState::Idle);
    EXPECT_FALSE(ControlOf<QCheckBox>(general, kBackupDesktop)->isChecked());

    Click(FHarness->Button3);
    Click(FHarness->Button1);
    EXPECT_EQ(State(), TPageState::Idle);
    EXPECT_TRUE(general->BackupDesktop());
    EXPECT_EQ(general->ClockBackColor(), 0xA0404040u);
    EXPECT_TRUE(IniText().contains(QStringLiteral("BackupDesktop=1\n")));
}

// Switching groups after Default drops the General defaults unstored and frees that group's rows,
// yet the page stays Defaulted. The Connection rows show stored values such as 5000.
TEST_F(SettingsPageTest, DefaultThenOtherMenuButtonDropsTheDefaultsUnstored)
{
    TOptionsGeneral *general = FOptions->General();
    general->SetBackupDesktop(false);
    FOptions->Connection()->SetReadTimeout(5000);
    Show(kGeneral);
    Click(FHarness->Button3);

    Show(kConnection);
    EXPECT_EQ(FOptions->CurrentItemList(), FOptions->Connection());
    EXPECT_EQ(State(), TPageState::Defaulted);
    EXPECT_EQ(ControlOf<TNumberBoxEx>(FOptions->Connection(), kReadTimeout)->value(), 5000);
    EXPECT_FALSE(general->BackupDesktop());
    EXPECT_EQ(general->Item(kBackupDesktop)->Control(), nullptr); // the General rows are gone
    EXPECT_TRUE(MenuButton(kConnection)->isChecked());
    EXPECT_FALSE(MenuButton(kGeneral)->isChecked());
}

// With another tab selected, row changes and Default are ignored, and even a direct click() on the
// enabled Apply stores nothing.
TEST_F(SettingsPageTest, NothingHappensWhileAnotherTabIsSelected)
{
    TOptionsGeneral *general = FOptions->General();
    Show(kGeneral);
    FHarness->SettingsTabSelected = false;
    Toggle(general, kBackupDesktop);
    EXPECT_EQ(State(), TPageState::Idle);
    Click(FHarness->Button3);
    EXPECT_EQ(State(), TPageState::Idle);
    EXPECT_FALSE(ControlOf<QCheckBox>(general, kBackupDesktop)->isChecked()); // not defaulted

    FHarness->SettingsTabSelected = true;
    Toggle(general, kBackupDesktop);
    ASSERT_EQ(State(), TPageState::Changed);
    FHarness->SettingsTabSelected = false;
    FHarness->Button1->click(); // the button is enabled, the page is not shown
    EXPECT_EQ(State(), TPageState::Changed);
    EXPECT_TRUE(general->BackupDesktop());
}

TEST_F(SettingsPageTest, ClickingTheShownGroupRebuildsItsRowsAtTheTop)
{
    TOptionsGeneral *general = FOptions->General();
    Show(kGeneral);
    QScrollBar *scroll = FHarness->VertScrollBox1->verticalScrollBar();
    // General's rows must overflow the box, or the reset-to-top check would prove nothing.
    ASSERT_GT(scroll->maximum(), 0);
    scroll->setValue(scroll->maximum());
    const QWidget *before = general->Item(kBackupDesktop)->Panel();

    Show(kGeneral);
    EXPECT_NE(general->Item(kBackupDesktop)->Panel(), before);
    EXPECT_EQ(scroll->value(), 0);
    // Four check boxes is one set of General rows, so the old rows were replaced, not added to.
    EXPECT_EQ(ScrollBoxContent(FHarness->VertScrollBox1)->findChildren<QCheckBox *>().size(), 4);
}

// A wheel turn over a combo box that was never clicked is left unaccepted for the scroll area, in
// both directions. The selection and the page state stay as they were.
TEST_F(SettingsPageTest, WheelOverAnUnclickedListIsLeftToThePageAndChangesNothing)
{
    TOptionsGeneral *general = FOptions->General();
    Show(kGeneral);
    auto *list = ControlOf<TComboBoxEx>(general, kWindowSize);
    for (int delta : {-120, 120}) {
        SCOPED_TRACE(delta);
        const QPointF at = QRectF(list->rect()).center();
        QWheelEvent wheel(at, list->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list, &wheel);
        EXPECT_FALSE(wheel.isAccepted()); // a turn from the mouse goes on to the scrolling page
        EXPECT_EQ(list->currentIndex(), 0);
    }
    EXPECT_EQ(State(), TPageState::Idle);
    EXPECT_EQ(general->WindowSize(), 0);
}

// Typed values stay in the controls until Apply, which stores them, writes them, and makes them
// readable by a new store on the same file.
TEST_F(SettingsPageTest, AppliedConnectionValuesReachTheFileAndTheGetters)
{
    TOptionsConnection *connection = FOptions->Connection();
    Show(kConnection);
    TypeInto(connection, kUserAgent, QStringLiteral("TetravueTest/1.0"));
    EXPECT_EQ(State(), TPageState::Changed);
    auto *timeout = ControlOf<TNumberBoxEx>(connection, kReadTimeout);
    // Clicking the number box's inner line edit gives it focus before the typing.
    QTest::mouseClick(timeout->findChild<QLineEdit *>(), Qt::LeftButton);
    timeout->selectAll();
    QTest::keyClicks(timeout, QStringLiteral("15000"));
    EXPECT_EQ(connection->ReadTimeout(), 20000); // not stored yet

    Click(FHarness->Button1);
    EXPECT_EQ(connection->UserAgent(), QStringLiteral("TetravueTest/1.0"));
    EXPECT_EQ(connection->ReadTimeout(), 15000);
    const QString ini = IniText();
    EXPECT_TRUE(ini.contains(QStringLiteral("\nUserAgent=TetravueTest/1.0\n"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("\nReadTimeout=15000\n")));

    // And a fresh store reads them back.
    FOptions.reset();
    // FOptions is reset first, so its destructor's write is done before this store reads the file.
    TOptions reopened(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(reopened.Connection()->UserAgent(), QStringLiteral("TetravueTest/1.0"));
    EXPECT_EQ(reopened.Connection()->ReadTimeout(), 15000);
}

// With a folder in the file's place, Apply still stores to memory and returns to Idle. It logs the
// failure under TOptions.ApplyButtonClick and passes a message to DialogSeam.ShowMessage.
TEST_F(SettingsPageTest, FailedFlushOnApplyIsLoggedAndShown)
{
    QString shown;
    DialogSeam.ShowMessage = [&](const QString &text) { shown = text; };
    ASSERT_TRUE(QDir(AppSupportDir).mkdir(QStringLiteral("Tetravue.ini"))); // cannot be written over
    TOptionsGeneral *general = FOptions->General();
    Show(kGeneral);
    Toggle(general, kBackupDesktop);
    Click(FHarness->Button1);

    EXPECT_EQ(State(), TPageState::Idle);
    EXPECT_FALSE(general->BackupDesktop()); // stored in memory for the next full write
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(QString::fromUtf8(ReadSupportFile(QStringLiteral("Error.log")))
                    .contains(QStringLiteral("TOptions.ApplyButtonClick:")));
}

// Clicking the colour row's glyph shows the overlay, with the dialog preloaded with the row's
// colour. The dialog's BtnApply hides the overlay and sets the row's colour, which counts as a
// change that Apply stores.
TEST_F(SettingsPageTest, ColourRowOpensTheDialogAndItsAnswerIsAChange)
{
    TOptionsGeneral *general = FOptions->General();
    Show(kGeneral);
    auto *colour = ControlOf<TColorComboEx>(general, kClockColor);
    QTest::mouseClick(colour->Glyph(), Qt::LeftButton);
    ASSERT_TRUE(FHarness->PopupBase->isVisible());
    EXPECT_EQ(ColorDialogForm->Color(), 0xA0404040u);

    ColorDialogForm->SetColor(0xFF00FF00);
    QTest::mouseClick(ColorDialogForm->FormBase()->findChild<QWidget *>(QStringLiteral("BtnApply")), Qt::LeftButton);
    EXPECT_FALSE(FHarness->PopupBase->isVisible());
    EXPECT_EQ(colour->Color(), 0xFF00FF00u);
    EXPECT_EQ(State(), TPageState::Changed);
    Click(FHarness->Button1);
    EXPECT_EQ(general->ClockBackColor(), 0xFF00FF00u);
    EXPECT_TRUE(IniText().contains(QStringLiteral("ClockColor=$FF00FF00\n")));
}

// Switching to Connection frees the colour row while the dialog is open. The dialog's later answer
// still hides the overlay but changes no row, state or stored value.
TEST_F(SettingsPageTest, DialogAnswerAfterTheRowsWereFreedReachesNothing)
{
    Show(kGeneral);
    auto *colour = ControlOf<TColorComboEx>(FOptions->General(), kClockColor);
    QTest::mouseClick(colour->Glyph(), Qt::LeftButton);
    ColorDialogForm->SetColor(0xFF00FF00);

    // The menu bar stays usable above the overlay.
    Show(kConnection);
    QTest::mouseClick(ColorDialogForm->FormBase()->findChild<QWidget *>(QStringLiteral("BtnApply")), Qt::LeftButton);
    EXPECT_FALSE(FHarness->PopupBase->isVisible());
    EXPECT_EQ(State(), TPageState::Idle);
    EXPECT_EQ(FOptions->General()->ClockBackColor(), 0xA0404040u);
}
