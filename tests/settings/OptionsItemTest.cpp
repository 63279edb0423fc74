/*
 * Tests TOptionsItem on its own: one definition line of section, key, kind, default, caption, hint
 * and range or list becomes an item. The item reads its stored value from a TMemIniFile, checks it
 * against kind and range, and writes it back. Make clears the INI and optionally stores a value
 * under the line's section and key, then builds the item, which reads in its constructor. Written
 * calls WriteIni and reads the stored text back. Debug lines are caught through AppHooks, and an
 * empty Error.log shows that acceptable input logs nothing. A separate test reruns these cases in
 * child processes under other locales, since decimals are written with the locale's separator.
 */
#include "AppHooks.h"
#include "CommonUnit.h"
#include "Globals.h"
#include "IniFile.h"
#include "OptionsBaseUnit.h"
#include "TestSupport.h"

#include <QLocale>
#include <QStringList>

#include <optional>
#include <vector>

namespace {

// An item made from one line over an INI text that holds "[S]\nK=<stored>" or nothing.
class OptionsItemTest : public TempAppDirTest
{
protected:
    void SetUp() override
    {
        TempAppDirTest::SetUp();
        FIni = std::make_unique<TMemIniFile>(SupportPath(QStringLiteral("Tetravue.ini")));
        // Only the text after the first ": " is kept, so the lines compare by the message name
        // alone.
        AppHooks.DebugLine = [this](const QString &line) { FDebugLines << line.section(QStringLiteral(": "), 1); };
    }
    void TearDown() override
    {
        // Unhooking keeps later tests from calling into this fixture after it is gone.
        AppHooks.DebugLine = nullptr;
        FIni.reset();
        TempAppDirTest::TearDown();
    }

    std::unique_ptr<TOptionsItem> Make(const QString &line, const std::optional<QString> &stored = {})
    {
        FIni->Clear();
        // The fields are split only to find section and key; a line with fewer than two fields
        // gets nothing stored.
        const QStringList fields = SplitDefinitionFields(line);
        if (stored && fields.size() >= 2)
            FIni->WriteString(fields[0], fields[1], *stored);
        // The item has no parent and no change callback, so it is made without any page.
        return std::make_unique<TOptionsItem>(line, FIni.get(), nullptr, nullptr);
    }

    QString Written(TOptionsItem &item)
    {
        item.WriteIni();
        // "<absent>" comes back when WriteIni stored nothing for this item.
        return FIni->ReadString(item.Section(), item.KeyName(), QStringLiteral("<absent>"));
    }

    std::unique_ptr<TMemIniFile> FIni;
    QStringList FDebugLines;
};

// Range "0\n100\n1" gives minimum 0, maximum 100 and step 1.
const QString kVolume = QStringLiteral(R"(NonUI,Player1_Volume,itInteger,50,Player1_Volume,Player1_Volume,0\n100\n1)");
const QString kLeft = QStringLiteral(R"(NonUI,MainFormLeft,itInteger,0,MainForm Left,MainForm Left position,-10000\n20000\n50)");
const QString kColor = QStringLiteral(R"(General,ClockColor,itColor,$A0404040,Clock Background Color,Spcify Clock Background Color,)");
const QString kDebug = QStringLiteral(R"(NonUI,IsDebug,itBoolean,0,IsDebug,IsDebug,)");
const QString kWindow = QStringLiteral(R"(General,WindowSize,itStrList,0,Youtube Window size,Specify Youtube main window size (restart required),HD(1280x720)\nFHD(1920x1080)\n4k(3840x2160))");
const QString kLatitude = QStringLiteral(R"(NonUI,MapLatitude,itSingle,0,MapLatitude,MapLatitude,)");
const QString kString = QStringLiteral(R"(NonUI,Player1_VideoID,itString,,Player1_VideoID,Player1_VideoID,)");

} // namespace

TEST_F(OptionsItemTest, StoredValuesReadByKindAndRange)
{
    struct Row
    {
        const QString &line;
        std::optional<QString> stored;
        QVariant expected;
        const char *written;
    };
    // Each row gives the stored text, the value it yields and the text WriteIni then stores. A
    // value out of range or not a number falls back to the default. "0x" and "$" read as hex. Any
    // non-zero integer is true and is written as 1. A list index is never checked against its
    // entries. A colour has no range, so -1 stays -1 and is written as $FFFFFFFF.
    const Row rows[] = {
        {kVolume, QStringLiteral("100"), 100, "100"},
        {kVolume, QStringLiteral("0"), 0, "0"},
        {kVolume, QStringLiteral("101"), 50, "50"},
        {kVolume, QStringLiteral("-1"), 50, "50"},
        {kVolume, QStringLiteral("loud"), 50, "50"},
        {kVolume, std::nullopt, 50, "50"},
        {kLeft, QStringLiteral("0x10"), 16, "16"},
        {kLeft, QStringLiteral("$FF"), 255, "255"},
        {kLeft, QStringLiteral("0x"), 0, "0"},
        {kLeft, QStringLiteral("-10000"), -10000, "-10000"},
        {kLeft, QStringLiteral("20050"), 0, "0"},
        {kColor, std::nullopt, int(0xA0404040u), "$A0404040"},
        {kColor, QStringLiteral("$ff112233"), int(0xFF112233u), "$FF112233"},
        {kColor, QStringLiteral("-1"), -1, "$FFFFFFFF"},
        {kDebug, QStringLiteral("2"), true, "1"},
        {kDebug, QStringLiteral("True"), false, "0"}, // a word is no integer: the default
        {kDebug, QStringLiteral("0"), false, "0"},
        {kWindow, QStringLiteral("7"), 7, "7"}, // never compared with the entries
        {kLatitude, std::nullopt, 0.0, "0.0000"},
        // A full stop reads in every locale.
        {kLatitude, QStringLiteral("35.68125"), double(35.68125f), "35.6813"},
        {kLatitude, QStringLiteral("north"), 0.0, "0.0000"},
        {kLatitude, QStringLiteral(""), 0.0, "0.0000"},
        {kString, QStringLiteral("dQw4w9WgXcQ"), QStringLiteral("dQw4w9WgXcQ"), "dQw4w9WgXcQ"},
        {kString, std::nullopt, QStringLiteral(""), ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE((row.line.section(QLatin1Char(','), 1, 1) + QStringLiteral(" stored=") +
                      row.stored.value_or(QStringLiteral("<absent>")))
                         .toStdString());
        auto item = Make(row.line, row.stored);
        EXPECT_EQ(item->Value(), row.expected);
        // Only decimals have a point here, and it is the locale's.
        EXPECT_EQ(Written(*item), QString::fromUtf8(row.written)
                                      .replace(QLatin1Char('.'), QLocale::system().decimalPoint()));
    }
    // None of these rows logs an error, not even those that fall back to the default.
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Error.log")).isEmpty());
}

TEST_F(OptionsItemTest, DecimalsAreWrittenInAsciiWithTheLocaleSeparatorAndReadBack)
{
    const QLocale locale = QLocale::system();
    // In a child process the locale under test comes from LC_ALL, and this checks that Qt picked
    // it up.
    if (InChildProcess()) {
        // The child's LC_ALL is in effect, or this case tests nothing new.
        ASSERT_TRUE(qEnvironmentVariable("LC_ALL").startsWith(locale.name()))
            << locale.name().toStdString();
    }
    const QString point = locale.decimalPoint();
    auto latitude = Make(kLatitude);
    latitude->SetValue(-33.5);
    const QString written = Written(*latitude);
    // -33.5 is written with four digits and the locale's point, e.g. "-33,5000" where the point is
    // a comma.
    EXPECT_EQ(written, QStringLiteral("-33") + point + QStringLiteral("5000"));

    struct Row
    {
        QString stored;
        double expected;
    };
    // Reading accepts the locale's point and the full stop and trims spaces. Non-finite text, a
    // number beyond single precision, and grouped digits all fall back to the default 0 without
    // logging.
    std::vector<Row> rows = {
        {written, -33.5},
        {QStringLiteral("-33.5"), -33.5},
        {QStringLiteral(" 12") + point + QStringLiteral("25 "), 12.25},
        {QStringLiteral("nan"), 0.0},
        {QStringLiteral("inf"), 0.0},
        {QStringLiteral("-inf"), 0.0},
        {QStringLiteral("1e39"), 0.0}, // beyond single precision
        {QStringLiteral("1.234,5"), 0.0},
    };
    // A file that an earlier version wrote in the locale's own notation, where Qt reads it.
    bool ownReadable = false;
    // This row is added only where Qt can read back its own formatting of -33.5 in this locale.
    const QString own = locale.toString(-33.5, 'f', 4);
    locale.toDouble(own, &ownReadable);
    if (ownReadable)
        rows.push_back({own, -33.5});
    for (const Row &row : rows) {
        SCOPED_TRACE(row.stored.toStdString());
        EXPECT_EQ(Make(kLatitude, row.stored)->Value(), QVariant(row.expected));
    }
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Error.log")).isEmpty());
}

// Qt reads the locale from LC_ALL once per process, so the option cases run again in children.
TEST(OptionsInOtherLocales, EveryOptionCaseHolds)
{
    // Only the parent starts children, so a child, running the same binary, skips this test
    // instead of recursing.
    if (InChildProcess())
        GTEST_SKIP() << "only the parent starts children";
    // Each locale gets its own child, which reruns the INI, item and store tests with LC_ALL set.
    for (const char *locale : {"de_DE.UTF-8", "ar_EG.UTF-8", "fa_IR.UTF-8", "sv_SE.UTF-8"}) {
        SCOPED_TRACE(locale);
        EXPECT_TRUE(
            RunInChildProcess(QStringLiteral("IniFileTest.*:OptionsItemTest.*:OptionsStoreTest.*"),
                              {QStringLiteral("LC_ALL=") + QLatin1String(locale)}));
    }
}

TEST_F(OptionsItemTest, DefaultsAndRangesFromTheLine)
{
    // A literal "\t" in the default field stands for a comma, so "gzip\t deflate\t br" becomes
    // "gzip, deflate, br".
    auto encoding = Make(QStringLiteral(R"(BasicConnection,AcceptEncoding,itString,gzip\t deflate\t br,Accept-Encoding,Specify Accept-Encoding request header,)"));
    EXPECT_EQ(encoding->DefaultValue(), QStringLiteral("gzip, deflate, br"));
    EXPECT_EQ(encoding->Caption(), QStringLiteral("Accept-Encoding"));
    EXPECT_EQ(encoding->HintText(), QStringLiteral("Specify Accept-Encoding request header"));

    // With three range fields given, the digits take 4.
    auto left = Make(kLeft);
    EXPECT_EQ(left->Min(), -10000.0f);
    EXPECT_EQ(left->Max(), 20000.0f);
    EXPECT_EQ(left->Step(), 50.0f);
    EXPECT_EQ(left->Digits(), 4);

    auto window = Make(kWindow);
    // ArrayStr joins the list entries with commas.
    EXPECT_EQ(window->ArrayStr(), QStringLiteral("HD(1280x720),FHD(1920x1080),4k(3840x2160)"));

    // A quoted field may hold commas, and a doubled quote inside it becomes one quote.
    auto quoted = Make(QStringLiteral(R"(S,K,itString,"a,""b""",C,H,)"));
    EXPECT_EQ(quoted->DefaultValue(), QStringLiteral("a,\"b\""));

    // "\N" separates fields just as "\n" does, so the four fields give minimum 1, maximum 9, step
    // 2 and 1 digit.
    auto upperEscapes = Make(QStringLiteral(R"(S,K,itInteger,5,C,H,1\N9\n2\N1)"));
    EXPECT_EQ(upperEscapes->Max(), 9.0f);
    EXPECT_EQ(upperEscapes->Digits(), 1);
}

TEST_F(OptionsItemTest, HeadingsAndUnknownKindsReadAndWriteNothing)
{
    // A heading and a kind whose name differs only in case ("itinteger") both get no value. They
    // emit only the SetDefaultValue and ReadIni debug lines and store nothing.
    for (const QString &line : {QStringLiteral("General,Caption,itHeader,,Desktop,,"),
                                QStringLiteral("S,K,itinteger,5,Caption,Hint,")}) {
        SCOPED_TRACE(line.toStdString());
        FDebugLines.clear();
        auto item = Make(line);
        EXPECT_FALSE(item->Value().isValid());
        EXPECT_EQ(FDebugLines, (QStringList{QStringLiteral("TOptionsItem.SetDefaultValue"),
                                            QStringLiteral("TOptionsItem.ReadIni")}));
        item->WriteIni();
        EXPECT_TRUE(FIni->Sections().isEmpty());
    }
    // A heading still keeps its caption from the fifth field.
    EXPECT_EQ(Make(QStringLiteral("General,Caption,itHeader,,Desktop,,"))->Caption(), QStringLiteral("Desktop"));
}

TEST_F(OptionsItemTest, LinesWithoutSevenFieldsMakeAnEmptyStringItem)
{
    // With six or eight fields the line is not taken apart: the item is an empty string item with
    // no section, key or default, and nothing is logged.
    for (const QString &line : {QStringLiteral("a,b,itInteger,1,c,d"), QStringLiteral("a,b,itInteger,1,c,d,e,f")}) {
        SCOPED_TRACE(line.toStdString());
        auto item = Make(line);
        EXPECT_EQ(item->ItemType(), itString);
        EXPECT_TRUE(item->KeyName().isEmpty());
        EXPECT_TRUE(item->Section().isEmpty());
        EXPECT_FALSE(item->DefaultValue().isValid());
    }
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Error.log")).isEmpty());
}

TEST_F(OptionsItemTest, BadDefaultAndBadStoredColourAreLogged)
{
    // A default that is no integer leaves the default invalid and is logged under SetDefaultValue.
    auto badDefault = Make(QStringLiteral("S,K,itInteger,five,C,H,"));
    EXPECT_FALSE(badDefault->DefaultValue().isValid());

    // A stored colour that is no integer leaves the value invalid, is logged under ReadIni, and is
    // written back as $00000000.
    auto badColour = Make(kColor, QStringLiteral("red"));
    EXPECT_FALSE(badColour->Value().isValid());
    EXPECT_EQ(Written(*badColour), QStringLiteral("$00000000"));

    const QByteArray log = ReadSupportFile(QStringLiteral("Error.log"));
    EXPECT_TRUE(log.contains("-TOptionsItem.SetDefaultValue:'five' is not a valid integer value\n"));
    EXPECT_TRUE(log.contains("-TOptionsItem.ReadIni:'red' is not a valid integer value\n"));
}

TEST_F(OptionsItemTest, RangeThatDoesNotConvertFailsCreationAfterWriting)
{
    // A range that does not convert makes the constructor throw std::invalid_argument; the value
    // Make stored before it stays in the INI.
    EXPECT_THROW(Make(QStringLiteral(R"(S,K,itInteger,5,C,H,low\nhigh)"), QStringLiteral("7")), std::invalid_argument);
    EXPECT_EQ(FIni->ReadString(QStringLiteral("S"), QStringLiteral("K"), QString()), QStringLiteral("7"));
}

TEST_F(OptionsItemTest, PasswordsAreStoredScrambled)
{
    const QString line = QStringLiteral("S,Pw,itPassword,,Password,Hint,");
    auto item = Make(line);
    // The value is set as bytes with a comma in it; the stored text holds no plain text, and
    // Decrypt of its Latin-1 bytes gives the original back.
    item->SetValue(QByteArray("s3cret, with comma"));
    const QString stored = Written(*item);
    EXPECT_FALSE(stored.contains(QStringLiteral("s3cret")));
    EXPECT_EQ(Decrypt(stored.toLatin1()), QByteArray("s3cret, with comma"));

    // A second item on the same INI reads the scrambled text and restores the original bytes.
    auto reread = std::make_unique<TOptionsItem>(line, FIni.get(), nullptr, nullptr);
    EXPECT_EQ(reread->Value().toByteArray(), QByteArray("s3cret, with comma"));
}

TEST_F(OptionsItemTest, FolderMacrosExpandOnReadAndCollapseOnWrite)
{
    // "$(appdir)" expands in any case to the support folder. On writing, that folder's prefix is
    // stored back as "$(AppDir)", while a path elsewhere is stored as it stands.
    auto item = Make(QStringLiteral("S,Dir,itFolder,$(appdir)/Images,Folder,Hint,"));
    EXPECT_EQ(item->Value().toString(), AppSupportDir + QStringLiteral("/Images"));
    EXPECT_EQ(Written(*item), QStringLiteral("$(AppDir)/Images"));

    item->SetValue(QStringLiteral("/elsewhere"));
    EXPECT_EQ(Written(*item), QStringLiteral("/elsewhere"));
}
