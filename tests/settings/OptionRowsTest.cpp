/*
 * Tests the rows that a TOptionsItemList builds on a settings page. There is one row per
 * definition line, with a control suited to its kind, plus caption, hint, separator and layout in
 * the harness's scroll box. The tests also cover how values pass between controls, items and
 * defaults. The fixture makes a harness page and an in-memory INI; Build stores any given values,
 * then makes the group, whose items read them, and only then creates the controls. The change
 * callback counts into FChanges, so tests can check which actions raise a change. TearDown frees
 * the group before the harness and resets the dialog seam.
 */
#include "AppHooks.h"
#include "ColorComboEx.h"
#include "Dialogs.h"
#include "Globals.h"
#include "GuardedControls.h"
#include "IniFile.h"
#include "OptionsBaseUnit.h"
#include "SettingsHarness.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QScrollBar>
#include <QTest>

namespace {

// A group of one option of every kind.
const char *const kLines[] = {
    R"(Test,Caption,itHeader,,Heading,,)",
    R"(Test,Name,itString,abc,Name caption,Name hint,)",
    R"(Test,Empty,itString,,Empty default,hint,)",
    R"(Test,Secret,itPassword,,Secret,hint,)",
    R"(Test,Folder,itFolder,,Folder,hint,)",
    R"(Test,File,itFile,,File,hint,)",
    R"(Test,Timeout,itInteger,20000,Timeout,hint,0\n30000\n1000)",
    R"(Test,NoRange,itInteger,5,No range,hint,)",
    R"(Test,Ratio,itSingle,0.5,Ratio,hint,0\n1\n0.1\n4)",
    R"(Test,Whole,itSingle,2,Whole,hint,0\n10\n1\n0)",
    R"(Test,Flag,itBoolean,0,Flag,hint,)",
    R"(Test,Size,itStrList,0,Size,hint,HD(1280x720)\nFHD(1920x1080)\n4k(3840x2160))",
    R"(Test,Color,itColor,$A0404040,Color,hint,)",
    R"(Test,Long,itString,,A caption much longer than half of the page can ever show in one line of text,)"
    R"(A hint of many words that cannot stand in one line of the row and so wraps onto further lines; )"
    R"(it goes on and on with more words than any line of the page can hold at all,)",
};
// These indexes follow kLines line by line; Item and ControlOf rely on that, so a line added or
// moved must be mirrored here. Each line's last field holds the range as min, max, step and
// digits, or the list entries, separated by a literal backslash-n.
enum { kHeading, kName, kEmpty, kSecret, kFolder, kFile, kTimeout, kNoRange, kRatio, kWhole, kFlag, kSize, kColor, kLong };

class TTestGroup : public TOptionsItemList
{
public:
    // The base receives the INI, the page and the change callback; CreateItems turns each line
    // into an item in order, while the rows are built later by CreateControls.
    TTestGroup(TMemIniFile *ini, QWidget *parent, TNotifyEvent onChange) : TOptionsItemList(ini, parent, std::move(onChange))
    {
        CreateItems(kLines, int(std::size(kLines)), QStringLiteral("TTestGroup.Create"));
    }
};

class OptionRowsTest : public TempAppDirTest
{
protected:
    void SetUp() override
    {
        TempAppDirTest::SetUp();
        // The harness supplies the page's scroll box, VertScrollBox1, and collects the debug lines
        // that one test checks.
        FHarness = std::make_unique<TSettingsHarness>();
        FIni = std::make_unique<TMemIniFile>(SupportPath(QStringLiteral("Test.ini")));
    }
    void TearDown() override
    {
        // The group goes first, so its rows are freed while the harness page they sit on still
        // exists.
        FGroup.reset();
        FHarness.reset();
        // Resetting the seam keeps one test's picker stubs from answering in the next test.
        DialogSeam = TDialogSeam();
        TempAppDirTest::TearDown();
    }

    // Makes the group on the stored values given and builds its rows.
    void Build(const QList<QPair<QString, QString>> &stored = {})
    {
        // Values are stored before the group exists, because items read their stored value when
        // they are made.
        for (const auto &[key, value] : stored)
            FIni->WriteString(QStringLiteral("Test"), key, value);
        FGroup = std::make_unique<TTestGroup>(FIni.get(), FHarness->VertScrollBox1, [this](void *) { ++FChanges; });
        FGroup->CreateControls();
        // Processing pending events lets the layout settle before positions and sizes are checked.
        QCoreApplication::processEvents();
    }

    TOptionsItem *Item(int index) const { return FGroup->Item(index); }
    // dynamic_cast gives null when the control is of another type, so the non-null checks also
    // verify each row's kind.
    template <typename T> T *ControlOf(int index) const { return dynamic_cast<T *>(Item(index)->Control()); }
    // A caption's colour is its label's font colour, which is how a row shows that its stored
    // value differs from the default.
    TAlphaColor CaptionColor(int index) const { return FontColor(Item(index)->CaptionLabel()); }
    QString ErrorLog() const { return QString::fromUtf8(ReadSupportFile(QStringLiteral("Error.log"))); }

    std::unique_ptr<TSettingsHarness> FHarness;
    std::unique_ptr<TMemIniFile> FIni;
    std::unique_ptr<TTestGroup> FGroup;
    int FChanges = 0;
};

// Opaque ARGB values, compared directly with the caption colours.
constexpr TAlphaColor kBlack = 0xFF000000;
constexpr TAlphaColor kBlue = 0xFF0000FF;

} // namespace

TEST_F(OptionRowsTest, EachKindGetsItsControlAndBuildingRaisesNoChange)
{
    Build();
    EXPECT_NE(ControlOf<TEdit>(kName), nullptr);
    EXPECT_NE(ControlOf<TEdit>(kSecret), nullptr);
    // A password row hides what is typed and also carries a sub-control of its own.
    EXPECT_EQ(ControlOf<TEdit>(kSecret)->echoMode(), QLineEdit::Password);
    EXPECT_NE(Item(kSecret)->SubControl(), nullptr);
    for (int index : {kFolder, kFile}) {
        ASSERT_NE(Item(index)->EditButton(), nullptr);
        EXPECT_TRUE(Item(index)->EditButton()->icon().isNull()); // image 34 lies outside the 19
    }
    // Only folder and file rows get a picker button; a plain string row has none.
    EXPECT_EQ(Item(kName)->EditButton(), nullptr);
    EXPECT_NE(ControlOf<TNumberBoxEx>(kTimeout), nullptr);
    EXPECT_NE(ControlOf<TNumberBoxEx>(kRatio), nullptr);
    EXPECT_NE(ControlOf<QCheckBox>(kFlag), nullptr);
    EXPECT_NE(ControlOf<TColorComboEx>(kColor), nullptr);
    // The colour combo shows the default as a "#" hex label taken from the "$A0404040" line.
    EXPECT_EQ(ControlOf<TColorComboEx>(kColor)->Label()->text(), QStringLiteral("#A0404040"));
    auto *list = ControlOf<TComboBoxEx>(kSize);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->itemText(2), QStringLiteral("4k(3840x2160)"));
    // With nothing stored, the list shows the default index 0, its first entry.
    EXPECT_EQ(list->currentIndex(), 0);
    EXPECT_EQ(Item(kHeading)->Control(), nullptr);
    // Filling the controls while building raises no change, so a freshly opened page counts as
    // unchanged.
    EXPECT_EQ(FChanges, 0);
}

TEST_F(OptionRowsTest, RowsStackInBuildOrderWithTheirParts)
{
    Build({{QStringLiteral("Name"), QStringLiteral("x")}});
    int lastY = -1;
    // Each row's panel must sit below the one before, in the order of kLines.
    for (int i = 0; i < FGroup->Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(Item(i)->Panel()->y(), lastY);
        lastY = Item(i)->Panel()->y();
    }

    TOptionsItem *heading = Item(kHeading);
    // The heading row is 20 high, with its caption at x 8 and centred within one pixel: 2·y +
    // height must be within 1 of 20, e.g. y 3 with height 14.
    EXPECT_EQ(heading->Panel()->height(), 20);
    EXPECT_EQ(heading->RectangleShape()->Fill(), std::optional<TAlphaColor>(0xFFC0C0C0));
    EXPECT_EQ(heading->CaptionLabel()->x(), 8);
    EXPECT_EQ(heading->CaptionLabel()->text(), QStringLiteral("Heading"));
    EXPECT_LE(std::abs(2 * heading->CaptionLabel()->y() + heading->CaptionLabel()->height() - 20), 1);
    EXPECT_EQ(heading->HintLabel(), nullptr);
    EXPECT_EQ(heading->Separator(), nullptr);

    // An ordinary row has a white fill, a 1-pixel separator and a 30-high upper panel. Its caption
    // takes half the box width in a 12-pixel font, and its hint is grey.
    TOptionsItem *name = Item(kName);
    EXPECT_EQ(name->RectangleShape()->Fill(), std::optional<TAlphaColor>(0xFFFFFFFF));
    EXPECT_EQ(name->Separator()->Fill(), std::optional<TAlphaColor>(0xFFD3D3D3));
    EXPECT_EQ(name->Separator()->height(), 1);
    EXPECT_EQ(name->UpperPanel()->height(), 30);
    EXPECT_EQ(name->CaptionLabel()->width(), FHarness->VertScrollBox1->width() / 2);
    EXPECT_EQ(name->CaptionLabel()->font().pixelSize(), 12);
    EXPECT_EQ(name->HintLabel()->text(), QStringLiteral("Name hint"));
    EXPECT_EQ(FontColor(name->HintLabel()), 0xFF808080u);
    // The panel's height follows its hint: a hint 16 high gives a panel 52 high.
    EXPECT_EQ(name->Panel()->height(), name->HintLabel()->height() + 36);
}

TEST_F(OptionRowsTest, LongCaptionIsTrimmedAndLongHintMakesTheRowTaller)
{
    Build();
    TOptionsItem *longRow = Item(kLong);
    // DisplayedText returns what the label shows, so a caption wider than its half of the page
    // ends in an ellipsis, U+2026, while a short one shows whole.
    EXPECT_TRUE(longRow->CaptionLabel()->DisplayedText().endsWith(QChar(0x2026)));
    EXPECT_FALSE(Item(kName)->CaptionLabel()->DisplayedText().endsWith(QChar(0x2026)));
    // The long hint wraps onto more lines, so its label is taller, and the panel grows with it by
    // the same 36.
    EXPECT_GT(longRow->HintLabel()->height(), Item(kName)->HintLabel()->height());
    EXPECT_EQ(longRow->Panel()->height(), longRow->HintLabel()->height() + 36);
}

TEST_F(OptionRowsTest, NumberBoxesTakeTheRangeAndShowTheDefaultAsHint)
{
    Build();
    // The range field "0\n30000\n1000" sets minimum, maximum and step; with no fourth field the
    // box shows no decimals, and its tooltip is a fixed prefix followed by the default.
    auto *timeout = ControlOf<TNumberBoxEx>(kTimeout);
    EXPECT_EQ(timeout->minimum(), 0);
    EXPECT_EQ(timeout->maximum(), 30000);
    EXPECT_EQ(timeout->singleStep(), 1000);
    EXPECT_EQ(timeout->decimals(), 0);
    EXPECT_EQ(timeout->value(), 20000);
    EXPECT_EQ(timeout->toolTip(), QStringLiteral("初期値: 20000"));

    // A row with no range field gets zero for minimum, maximum and step.
    auto *noRange = ControlOf<TNumberBoxEx>(kNoRange);
    EXPECT_EQ(noRange->minimum(), 0);
    EXPECT_EQ(noRange->maximum(), 0);
    EXPECT_EQ(noRange->singleStep(), 0);

    // Ratio's fourth field sets 4 digits, so its default shows as 0.5000. Whole is a fraction row
    // with 0 digits and gets no tooltip, though the integer Timeout row, also with 0 decimals, has
    // one.
    EXPECT_EQ(ControlOf<TNumberBoxEx>(kRatio)->toolTip(), QStringLiteral("初期値: 0.5000"));
    EXPECT_EQ(ControlOf<TNumberBoxEx>(kRatio)->decimals(), 4);
    EXPECT_TRUE(ControlOf<TNumberBoxEx>(kWhole)->toolTip().isEmpty());
}

TEST_F(OptionRowsTest, CaptionIsBlueWhileTheStoredValueDiffersFromTheDefault)
{
    struct Case
    {
        const char *name;
        int index;
        const char *key;
        const char *stored;
        TAlphaColor colour;
    };
    // Each case stores one value and checks one caption right after building. An empty default
    // never turns blue. With 4 digits, 0.50001 and 0.5 both show as 0.5000 and count as alike.
    // With 0 digits even the equal "2" counts as different. Colours compare by their full hex
    // value.
    const Case cases[] = {
        {"string differs", kName, "Name", "xyz", kBlue},
        {"string equals", kName, "Name", "abc", kBlack},
        {"string with empty default never turns blue", kEmpty, "Empty", "zzz", kBlack},
        {"integer differs", kTimeout, "Timeout", "1000", kBlue},
        {"integer equals", kTimeout, "Timeout", "20000", kBlack},
        {"fraction equal by digits", kRatio, "Ratio", "0.50001", kBlack},
        {"fraction with 0 digits compares never alike", kWhole, "Whole", "2", kBlue},
        {"check box differs", kFlag, "Flag", "1", kBlue},
        {"list differs", kSize, "Size", "2", kBlue},
        {"colour equals", kColor, "Color", "$A0404040", kBlack},
        {"colour differs", kColor, "Color", "$A0404041", kBlue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Stored values pile up in FIni from case to case; each case checks only the row whose key
        // it writes, and cases on the same key overwrite each other.
        Build({{QString::fromLatin1(c.key), QString::fromLatin1(c.stored)}});
        EXPECT_EQ(CaptionColor(c.index), c.colour);
    }
}

TEST_F(OptionRowsTest, ValuesMoveBetweenRowsAndOptions)
{
    Build();
    auto *flag = ControlOf<QCheckBox>(kFlag);
    // The click lands near the check box's left edge, at x 6, so it toggles the box; that gives
    // the text "Yes" and exactly one change.
    QTest::mouseClick(flag, Qt::LeftButton, Qt::NoModifier, QPoint(6, flag->height() / 2));
    EXPECT_EQ(ControlOf<QCheckBox>(kFlag)->text(), QStringLiteral("Yes"));
    EXPECT_EQ(FChanges, 1);
    // Typing into the edit and setting the colour change only the controls; the items keep their
    // values until SetControlToValue.
    ControlOf<TEdit>(kName)->SetText(QStringLiteral("typed"));
    ControlOf<TColorComboEx>(kColor)->SetColor(0xFF112233);
    EXPECT_EQ(Item(kName)->Value().toString(), QStringLiteral("abc")); // held in the row

    // SetControlToValue copies every control's content into its item's value.
    FGroup->SetControlToValue();
    EXPECT_EQ(Item(kName)->Value().toString(), QStringLiteral("typed"));
    EXPECT_TRUE(Item(kFlag)->Value().toBool());
    EXPECT_EQ(FGroup->GetColor(kColor), 0xFF112233u);
    // Number boxes hand back a double, and GetInteger turns 20000.0 into 20000.
    EXPECT_EQ(Item(kTimeout)->Value().typeId(), QMetaType::Double);
    EXPECT_EQ(FGroup->GetInteger(kTimeout), 20000);
    EXPECT_EQ(CaptionColor(kName), kBlack); // Apply does not recolour

    // Default shows the defaults, paints every caption black and stores nothing.
    FGroup->SetDefaultValueToControl();
    EXPECT_EQ(ControlOf<TEdit>(kName)->text(), QStringLiteral("abc"));
    EXPECT_FALSE(ControlOf<QCheckBox>(kFlag)->isChecked());
    EXPECT_EQ(ControlOf<QCheckBox>(kFlag)->text(), QStringLiteral("No"));
    EXPECT_EQ(ControlOf<TColorComboEx>(kColor)->Color(), 0xA0404040u);
    // SetDefaultValueToControl changes only what the controls show, so the item still holds
    // "typed".
    EXPECT_EQ(Item(kName)->Value().toString(), QStringLiteral("typed"));

    // Cancel's pass shows the values again and recolours.
    FGroup->SetValueToControl();
    // SetValueToControl fills the controls back from the items and compares each value with its
    // default, turning Name and Flag blue.
    EXPECT_EQ(ControlOf<TEdit>(kName)->text(), QStringLiteral("typed"));
    EXPECT_EQ(ControlOf<QCheckBox>(kFlag)->text(), QStringLiteral("Yes"));
    EXPECT_EQ(CaptionColor(kName), kBlue);
    EXPECT_EQ(CaptionColor(kFlag), kBlue);
    EXPECT_EQ(CaptionColor(kTimeout), kBlack); // 20000.0 equals the whole default

    // A string back at its default leaves the caption's colour as it was.
    Item(kName)->SetValue(QStringLiteral("abc"));
    FGroup->SetValueToControl();
    EXPECT_EQ(CaptionColor(kName), kBlue);
}

TEST_F(OptionRowsTest, HeadingsWriteOneDebugLinePerPass)
{
    Build();
    // Build's own debug lines are dropped, so only the three passes below are counted.
    FHarness->DebugLines.clear();
    FGroup->SetControlToValue();
    FGroup->SetValueToControl();
    FGroup->SetDefaultValueToControl();
    // The group has a single heading, so the three passes give three lines, in call order, each
    // ending with its pass's name.
    ASSERT_EQ(FHarness->DebugLines.size(), 3);
    EXPECT_TRUE(FHarness->DebugLines[0].endsWith(QStringLiteral("TOptionsItem.SetControlToValue")));
    EXPECT_TRUE(FHarness->DebugLines[1].endsWith(QStringLiteral("TOptionsItem.SetValueToControl")));
    EXPECT_TRUE(FHarness->DebugLines[2].endsWith(QStringLiteral("TOptionsItem.SetDefaultValueToControl")));
}

TEST_F(OptionRowsTest, ValueOperationsWithoutARowLogAndChangeNothing)
{
    Build();
    // FreeControls removes every row but keeps the items, so no line edit is left in the scroll
    // box.
    FGroup->FreeControls();
    EXPECT_EQ(Item(kName)->Panel(), nullptr);
    EXPECT_EQ(ScrollBoxContent(FHarness->VertScrollBox1)->findChildren<QLineEdit *>().size(), 0);

    // Without a row both passes log an error naming themselves, and the item keeps its value
    // "abc".
    Item(kName)->SetControlToValue();
    Item(kName)->SetValueToControl();
    EXPECT_EQ(Item(kName)->Value().toString(), QStringLiteral("abc"));
    EXPECT_TRUE(ErrorLog().contains(QStringLiteral("TOptionsItem.SetControlToValue:")));
    EXPECT_TRUE(ErrorLog().contains(QStringLiteral("TOptionsItem.SetValueToControl:")));
}

TEST_F(OptionRowsTest, PartlyDestroyedRowIsFreedWithoutFailure)
{
    Build();
    delete Item(kName)->HintLabel(); // gone before the row is freed
    delete Item(kName)->Control();
    // FreeControl must cope with parts already deleted. Qt drops a deleted child from its parent,
    // so the row frees what remains without logging a failure.
    Item(kName)->FreeControl();
    EXPECT_EQ(Item(kName)->Panel(), nullptr);
    EXPECT_FALSE(ErrorLog().contains(QStringLiteral("FreeControl")));
}

TEST_F(OptionRowsTest, PickersPutTheChosenPathIntoTheEdit)
{
    Build();
    QString askedCaption;
    QString askedFolder;
    // The seam stands in for the real dialogs and records the caption and starting folder that the
    // folder picker is given.
    DialogSeam.SelectDirectory = [&](const QString &caption, const QString &start) {
        askedCaption = caption;
        askedFolder = start;
        return QStringLiteral("/picked/folder");
    };
    DialogSeam.OpenFileName = [](const QString &) { return QString(); }; // cancelled

    // The folder button asks with a fixed caption, starts in the support folder, puts the chosen
    // path into the edit and raises at least one change.
    Item(kFolder)->EditButton()->trigger();
    EXPECT_EQ(askedCaption, QStringLiteral("フォルダを選択"));
    EXPECT_EQ(askedFolder, AppSupportDir);
    EXPECT_EQ(ControlOf<TEdit>(kFolder)->text(), QStringLiteral("/picked/folder"));
    EXPECT_GE(FChanges, 1);

    const int before = FChanges;
    // The file picker's empty answer counts as cancelled: the edit stays empty and no change is
    // raised.
    Item(kFile)->EditButton()->trigger();
    EXPECT_EQ(ControlOf<TEdit>(kFile)->text(), QString());
    EXPECT_EQ(FChanges, before);
}
