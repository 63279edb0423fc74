/*
 * Drives the colour dialog as a user would. A TColorComboEx on the settings harness opens it
 * through a click on its glyph. The tests then type into channel edits, drag tracks and click
 * swatches and buttons. They check the edits, swatches, Dirty flag, button icons and the colour
 * the combo ends up with. ColorDialogForm is a shared pointer that the fixture creates and deletes
 * around each test, and one test rebuilds it to get a first opening. The harness supplies the
 * overlay the dialog opens in and the icons the buttons are compared with.
 */
#include "AppHooks.h"
#include "ColorDialogFormUnit.h"
#include "SettingsHarness.h"
#include "TestSupport.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

namespace {

// The dialog in the stand-in overlay, opened through a colour option control as the page does.
class ColorDialogTest : public TempAppDirTest
{
protected:
    void SetUp() override
    {
        TempAppDirTest::SetUp();
        FHarness = std::make_unique<TSettingsHarness>();
        ColorDialogForm = new TColorDialogForm();
        // The combo is parented to the harness, which owns it from here on unless a test deletes
        // it first.
        FCombo = new TColorComboEx(FHarness.get());
        FCombo->OnChange = [this](void *) { ++FComboChanges; };
    }
    void TearDown() override
    {
        delete ColorDialogForm;
        FHarness.reset();
        TempAppDirTest::TearDown();
    }

    void Open(TAlphaColor color)
    {
        // Setting the colour raises OnChange, so the counter is zeroed after it; from then on only
        // changes made through the dialog are counted.
        FCombo->SetColor(color);
        FComboChanges = 0;
        QTest::mouseClick(FCombo->Glyph(), Qt::LeftButton);
        ASSERT_TRUE(FHarness->PopupBase->isVisible());
        ASSERT_TRUE(Dialog()->FormBase()->isVisible());
    }

    static TColorDialogForm *Dialog() { return ColorDialogForm; }
    // Uses EXPECT because an ASSERT cannot sit in a function that returns a value; a missing part
    // is reported by name and null is returned.
    template <typename T = QWidget> static T *Part(const char *name)
    {
        auto *part = Dialog()->FormBase()->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(part, nullptr) << name;
        return part;
    }
    static QString Text(const char *edit) { return Part<QLineEdit>(edit)->text(); }
    static TAlphaColor Swatch(const char *box) { return Part<TColorBox>(box)->Color(); }

    // Types into a channel edit and commits with Return.
    static void Type(const char *edit, const QString &text)
    {
        auto *box = Part<QLineEdit>(edit);
        // The click gives the edit focus as a user would. selectAll and Backspace empty it so the
        // typed text replaces the old value, and Return commits it.
        QTest::mouseClick(box, Qt::LeftButton);
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    bool Shows(const char *button, int image) const
    {
        // Compares cache keys, so the button has to hold the same icon data the harness returns
        // for that image number.
        return Part<QToolButton>(button)->icon().cacheKey() == FHarness->Icon(image).cacheKey();
    }
    // Closed means both the overlay and the dialog panel are hidden.
    bool Closed() const { return !FHarness->PopupBase->isVisible() && !Dialog()->FormBase()->isVisible(); }

    std::unique_ptr<TSettingsHarness> FHarness;
    TColorComboEx *FCombo = nullptr;
    int FComboChanges = 0;
};

} // namespace

TEST_F(ColorDialogTest, OpeningShowsTheColourInBothSwatchesClean)
{
    Open(0xA0404040);
    EXPECT_EQ(Swatch("ColorBox1"), 0xA0404040u);
    EXPECT_EQ(Swatch("ColorBox"), 0xA0404040u);
    EXPECT_EQ(FontColor(Part("Label1")), 0xFFFFFFFFu); // luminance 0.25: white text
    EXPECT_EQ(FontColor(Part("Label10")), 0xFFFFFFFFu);
    // The code box shows all eight ARGB hex digits; in the decimal edits, alpha 0xA0 reads 160 and
    // each colour byte 0x40 reads 64.
    EXPECT_EQ(Text("ColorCodeBox"), QStringLiteral("A0404040"));
    EXPECT_EQ(Text("AlphaBox"), QStringLiteral("160"));
    EXPECT_EQ(Text("RedBox"), QStringLiteral("64"));
    EXPECT_EQ(Text("GreenBox"), QStringLiteral("64"));
    EXPECT_EQ(Text("BlueBox"), QStringLiteral("64"));
    EXPECT_EQ(Text("LumBox"), QStringLiteral("0.25"));
    EXPECT_TRUE(Shows("BtnApply", 15));
    EXPECT_TRUE(Shows("BtnCancel", 18));
    // Opening is not a change: Dirty stays false until the colour differs from the one the dialog
    // opened with.
    EXPECT_FALSE(Dialog()->Dirty());
    EXPECT_TRUE(Part<QToolButton>("BtnRGB")->isChecked());
    EXPECT_EQ(Part<QStackedWidget>("TabControl1")->currentWidget(), Part("TabItem1"));

    QTest::mouseClick(Part("Rectangle5"), Qt::LeftButton); // hexadecimal
    EXPECT_EQ(Text("AlphaBox"), QStringLiteral("A0"));
    EXPECT_EQ(Text("RedBox"), QStringLiteral("40"));
}

TEST_F(ColorDialogTest, FirstOpeningOnColourZeroShowsWhatApplyStores)
{
    Open(0);
    EXPECT_EQ(Swatch("ColorBox1"), 0u);
    EXPECT_EQ(Swatch("ColorBox"), 0u);
    EXPECT_EQ(Text("RedBox"), QStringLiteral("0"));
    EXPECT_EQ(Text("AlphaBox"), QStringLiteral("0"));
    EXPECT_EQ(Text("ColorCodeBox"), QStringLiteral("00000000"));
    EXPECT_EQ(Dialog()->Color(), 0u);

    // Apply with no change, and after a Tab through Red, keeps the colour, on a first opening.
    const std::vector<std::pair<const char *, std::function<void()>>> passes = {
        {"no change", [] {}},
        {"a Tab through Red",
         [] {
             auto *red = Part<QLineEdit>("RedBox");
             QTest::mouseClick(red, Qt::LeftButton);
             QTest::keyClick(red, Qt::Key_Tab);
         }},
    };
    // Each pass deletes and rebuilds the dialog, so Open meets a fresh instance, which is the
    // first-opening state under test.
    for (const auto &[name, pass] : passes) {
        SCOPED_TRACE(name);
        delete ColorDialogForm;
        ColorDialogForm = new TColorDialogForm();
        Open(0);
        pass();
        QTest::mouseClick(Part("BtnApply"), Qt::LeftButton);
        EXPECT_TRUE(Closed());
        // Apply hands back the colour it opened with, so the combo stays at zero.
        EXPECT_EQ(FCombo->Color(), 0u);
    }
}

TEST_F(ColorDialogTest, AValueTypedWithoutReturnCountsOnApply)
{
    Open(0xA0404040);
    auto *green = Part<QLineEdit>("GreenBox");
    QTest::mouseClick(green, Qt::LeftButton);
    green->selectAll();
    QTest::keyClicks(green, QStringLiteral("255")); // then straight to Apply
    // Apply commits the pending text of the edit: green 255 replaces 0x40 and gives 0xA040FF40.
    QTest::mouseClick(Part("BtnApply"), Qt::LeftButton);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(FCombo->Color(), 0xA040FF40u);
}

// Each case opens on 0xA0404040. Text that is not a byte in the chosen radix is replaced by the
// current channel in that radix, leaving the colour and Dirty unchanged. Valid bytes change the
// colour: blue 200 is 0xC8 and alpha 255 is 0xFF.
TEST_F(ColorDialogTest, ChannelEditsTakeBytesAndPutBackWhatIsNoByte)
{
    struct Case
    {
        const char *name;
        bool hex;
        const char *edit;
        const char *typed;
        const char *shown;
        TAlphaColor color;
    };
    const Case cases[] = {
        {"decimal 256 is replaced", false, "RedBox", "256", "64", 0xA0404040},
        {"an empty text is replaced", false, "GreenBox", "", "64", 0xA0404040},
        {"decimal byte", false, "BlueBox", "200", "200", 0xA04040C8},
        {"decimal alpha", false, "AlphaBox", "255", "255", 0xFF404040},
        {"hexadecimal 100 is replaced", true, "RedBox", "100", "40", 0xA0404040},
        {"hexadecimal ff is shown as FF", true, "RedBox", "ff", "FF", 0xA0FF4040},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open(0xA0404040);
        // Rectangle4 picks decimal and Rectangle5 hexadecimal; each case picks its radix
        // explicitly because the choice carries over between openings.
        QTest::mouseClick(Part(c.hex ? "Rectangle5" : "Rectangle4"), Qt::LeftButton);
        Type(c.edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(Text(c.edit), QString::fromLatin1(c.shown));
        EXPECT_EQ(Dialog()->Color(), c.color);
        EXPECT_EQ(Dialog()->Dirty(), c.color != 0xA0404040);
        // Cancel closes the dialog so the next pass can open it again.
        QTest::mouseClick(Part("BtnCancel"), Qt::LeftButton);
    }
}

TEST_F(ColorDialogTest, RadixSwitchRewritesTheFourChannelEdits)
{
    Open(0x0AFF0000);
    EXPECT_EQ(Text("RedBox"), QStringLiteral("255"));
    EXPECT_EQ(Text("AlphaBox"), QStringLiteral("10"));
    EXPECT_EQ(Part<TRectangle>("Rectangle4")->Fill(), std::optional<TAlphaColor>(0xFF404040));

    QTest::mouseClick(Part("Rectangle5"), Qt::LeftButton);
    EXPECT_TRUE(Dialog()->IsHex());
    EXPECT_EQ(Text("RedBox"), QStringLiteral("FF"));
    EXPECT_EQ(Text("GreenBox"), QStringLiteral("00"));
    EXPECT_EQ(Text("AlphaBox"), QStringLiteral("0A"));
    // The chosen radix is marked with a 0xFF404040 fill on its rectangle while the other loses its
    // fill; after the switch, Label12 turns white and Label11 black.
    EXPECT_EQ(Part<TRectangle>("Rectangle5")->Fill(), std::optional<TAlphaColor>(0xFF404040));
    EXPECT_EQ(Part<TRectangle>("Rectangle4")->Fill(), std::nullopt);
    EXPECT_EQ(FontColor(Part("Label12")), 0xFFFFFFFFu);
    EXPECT_EQ(FontColor(Part("Label11")), 0xFF000000u);

    // The radix stays as chosen across openings.
    QTest::mouseClick(Part("BtnCancel"), Qt::LeftButton);
    Open(0x0AFF0000);
    EXPECT_EQ(Text("RedBox"), QStringLiteral("FF"));
    // Switching back rewrites the edits in decimal: FF becomes 255 and 0A becomes 10.
    QTest::mouseClick(Part("Rectangle4"), Qt::LeftButton);
    EXPECT_EQ(Text("RedBox"), QStringLiteral("255"));
    EXPECT_EQ(Text("AlphaBox"), QStringLiteral("10"));
}

TEST_F(ColorDialogTest, DraggingTheRedTrackToHalfWayRoundsToEven)
{
    Open(0xFF000000);
    auto *red = Dialog()->RedTrack.data();
    // The ASSERT pins the width the position arithmetic depends on. 127.5 lies halfway, and
    // rounding half to even picks 128 because it is even.
    ASSERT_EQ(red->width(), 141);
    QTest::mouseClick(red, Qt::LeftButton, Qt::NoModifier, QPoint(70, 9)); // 70 / 140 * 255 = 127.5
    EXPECT_EQ(Dialog()->Color(), 0xFF800000u);
    EXPECT_EQ(red->Value(), 128.0f);
    EXPECT_EQ(Text("RedBox"), QStringLiteral("128"));
    EXPECT_TRUE(Dialog()->Dirty());
    // A dirty dialog swaps both button icons away from the ones shown on opening.
    EXPECT_TRUE(Shows("BtnApply", 14));
    EXPECT_TRUE(Shows("BtnCancel", 17));
}

TEST_F(ColorDialogTest, HueSaturationLuminanceAndAlphaInputs)
{
    struct Case
    {
        const char *name;
        std::function<void()> input;
        TAlphaColor color;
    };
    const Case cases[] = {
        {"luminance track", [] { Dialog()->LumTrack->SetValue(0.25f); }, 0xFF800000},
        {"saturation track", [] { Dialog()->SatTrack->SetValue(0); }, 0xFF808080},
        {"hue track", [] { Part<TBitmapTrackBar>("HueTrack")->SetValue(1.0f / 3); }, 0xFF00FF00},
        {"alpha track", [] { Part<TBitmapTrackBar>("AlphaTrack")->SetValue(0.5f); }, 0x7FFF0000},
        {"bottom right of the quad",
         [] { QTest::mouseClick(Part("ColorQuad"), Qt::LeftButton, Qt::NoModifier, QPoint(112, 87)); },
         0xFF000000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Open(0xFFFF0000);
        c.input();
        EXPECT_EQ(Dialog()->Color(), c.color);
        // The code box is the colour as eight upper-case, zero-padded hex digits.
        EXPECT_EQ(Text("ColorCodeBox"), QStringLiteral("%1").arg(c.color, 8, 16, QLatin1Char('0')).toUpper());
        QTest::mouseClick(Part("BtnCancel"), Qt::LeftButton);
    }
}

TEST_F(ColorDialogTest, WritingTheHeldColourChangesNothingButAlphaAloneIsAChange)
{
    Open(0xA0404040);
    // SetColor with the colour already held leaves the dialog clean, while 0xA1 differs only in
    // alpha and marks it dirty, with 161 in the alpha edit.
    Dialog()->SetColor(0xA0404040);
    EXPECT_FALSE(Dialog()->Dirty());
    Dialog()->SetColor(0xA1404040);
    EXPECT_TRUE(Dialog()->Dirty());
    EXPECT_EQ(Text("AlphaBox"), QStringLiteral("161"));
}

TEST_F(ColorDialogTest, ResetThenApplyHandsTheOriginalColourToTheControl)
{
    Open(0xA0404040);
    Type("RedBox", QStringLiteral("10"));
    ASSERT_TRUE(Dialog()->Dirty());

    // ColorBox1 holds the colour the dialog opened with, and a click on it puts the dialog back to
    // that colour.
    QTest::mouseClick(Part("ColorBox1"), Qt::LeftButton);
    EXPECT_EQ(Dialog()->Color(), 0xA0404040u);
    EXPECT_FALSE(Dialog()->Dirty());
    EXPECT_TRUE(Shows("BtnApply", 15));

    QTest::mouseClick(Part("BtnApply"), Qt::LeftButton);
    EXPECT_TRUE(Closed());
    // Apply still hands the colour over once although it equals the opened one, because the combo
    // reports every write.
    EXPECT_EQ(FComboChanges, 1);
    EXPECT_EQ(FCombo->Color(), 0xA0404040u);
}

TEST_F(ColorDialogTest, ApplyHandsTheNewColourCancelAndOverlayClickDoNot)
{
    Open(0xA0404040);
    Type("GreenBox", QStringLiteral("255"));
    QTest::mouseClick(Part("BtnApply"), Qt::LeftButton);
    EXPECT_TRUE(Closed());
    EXPECT_EQ(FCombo->Color(), 0xA040FF40u);
    EXPECT_EQ(FCombo->Label()->text(), QStringLiteral("#A040FF40"));

    const std::vector<std::pair<const char *, std::function<void()>>> closes = {
        {"Cancel", [] { QTest::mouseClick(Part("BtnCancel"), Qt::LeftButton); }},
        {"a click on the overlay", [this] { QTest::mouseClick(FHarness->PopupBase, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2)); }},
    };
    for (const auto &[name, close] : closes) {
        SCOPED_TRACE(name);
        Open(0xA0404040);
        Type("GreenBox", QStringLiteral("0"));
        // A click on the panel itself does not reach the overlay.
        QTest::mouseClick(Dialog()->FormBase(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        ASSERT_FALSE(Closed());
        close();
        EXPECT_TRUE(Closed());
        // Neither Cancel nor an overlay click writes to the combo, so its colour and change count
        // stay as they were.
        EXPECT_EQ(FComboChanges, 0);
        EXPECT_EQ(FCombo->Color(), 0xA0404040u);
    }
}

TEST_F(ColorDialogTest, ApplyWithoutACallbackOrAfterTheControlIsGoneOnlyCloses)
{
    Open(0xA0404040);
    // With ColorEvent cleared there is nothing to hand the colour to; Apply still has to close the
    // dialog.
    Dialog()->ColorEvent = nullptr;
    QTest::mouseClick(Part("BtnApply"), Qt::LeftButton);
    EXPECT_TRUE(Closed());

    Open(0xA0404040);
    Type("RedBox", QStringLiteral("1"));
    delete FCombo; // the page freed its rows while the dialog was open
    FCombo = nullptr;
    // Apply after the combo has been deleted must close the dialog without touching the combo.
    QTest::mouseClick(Part("BtnApply"), Qt::LeftButton);
    EXPECT_TRUE(Closed());
}

TEST_F(ColorDialogTest, PageTogglesShowTheirPage)
{
    Open(0xA0404040);
    auto *rgb = Part<QToolButton>("BtnRGB");
    auto *hsl = Part<QToolButton>("BtnHSL");
    auto *pages = Part<QStackedWidget>("TabControl1");

    // The two toggles work like tabs: each shows its page and releases the other button.
    QTest::mouseClick(hsl, Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget(), Part("TabItem2"));
    EXPECT_FALSE(rgb->isChecked());
    EXPECT_TRUE(hsl->isChecked());

    QTest::mouseClick(rgb, Qt::LeftButton);
    EXPECT_EQ(pages->currentWidget(), Part("TabItem1"));
    EXPECT_FALSE(hsl->isChecked());
    // A click on the pressed RGB button releases it and leaves the RGB page shown.
    QTest::mouseClick(rgb, Qt::LeftButton);
    EXPECT_FALSE(rgb->isChecked());
    EXPECT_EQ(pages->currentWidget(), Part("TabItem1"));
}
