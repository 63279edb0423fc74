/*
 * Tests the TOptions settings store against a real Tetravue.ini in AppSupportDir, with no page
 * widgets, because Open passes null for every control. Each test opens a store, reads or sets
 * values through its NonUI, General and Connection groups, and writes. It then checks the file's
 * exact bytes, or a second store opened on the same file. The cases cover defaults and section
 * layout, what survives a restart, writing on destruction, foreign keys and sections, and failed
 * flushes and their log lines. They also cover unreadable or non-UTF-8 files kept aside, and a
 * getter racing a setter.
 */
#include "AppHooks.h"
#include "Globals.h"
#include "IniFile.h"
#include "OptionsUnit.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <atomic>
#include <thread>

namespace {

class OptionsStoreTest : public TempAppDirTest
{
protected:
    // Each call builds a store that reads whatever Tetravue.ini holds at that moment, so a second
    // Open after a write sees what the first store wrote.
    std::unique_ptr<TOptions> Open() { return std::make_unique<TOptions>(nullptr, nullptr, nullptr, nullptr, nullptr); }
    // Raw bytes of the store's file, byte order mark included, so tests can check encoding and
    // exact line text.
    QByteArray Ini() const { return ReadSupportFile(QStringLiteral("Tetravue.ini")); }

    // Section name -> its keys, in file order.
    static QList<QPair<QString, QStringList>> Layout(const QByteArray &bytes)
    {
        QList<QPair<QString, QStringList>> layout;
        for (const QString &line : QString::fromUtf8(bytes).split(QLatin1Char('\n'))) {
            // A header line may begin with U+FEFF, the byte order mark decoded from the file's
            // start. The section name is the text after the first '[' with its last character
            // dropped, e.g. "[NonUI]" gives "NonUI". Key lines are cut at their first '='. A key
            // line before any header would reach last() on an empty list, so callers pass only
            // files that open with a header.
            if (line.startsWith(QLatin1Char('[')) || line.startsWith(QStringLiteral("\uFEFF[")))
                layout.append({line.section(QLatin1Char('['), 1).chopped(1), {}});
            else if (line.contains(QLatin1Char('=')))
                layout.last().second << line.section(QLatin1Char('='), 0, 0);
        }
        return layout;
    }
};

} // namespace

// With no file, opening yields built-in defaults and creates nothing. The first WriteAll then
// writes three sections in this order: NonUI with 16 keys, General with only 8 keys from its 11
// items, and BasicConnection with 9.
TEST_F(OptionsStoreTest, FreshStartHasDefaultsAndNoFileUntilTheFirstWrite)
{
    auto options = Open();
    ASSERT_NE(options->NonUI(), nullptr);
    EXPECT_EQ(options->NonUI()->Count(), 16);
    EXPECT_EQ(options->General()->Count(), 11);
    EXPECT_EQ(options->Connection()->Count(), 9);

    EXPECT_FALSE(options->Debug());
    EXPECT_EQ(options->NonUI()->YoutubeFormFormLeft(), 200);
    EXPECT_EQ(options->NonUI()->YoutubeFormFormTop(), 100);
    EXPECT_EQ(options->NonUI()->PlayerVolume(3), 50);
    // Items are addressed by index; here index 13 carries the key Player3_Volume.
    EXPECT_EQ(options->NonUI()->Item(13)->KeyName(), QStringLiteral("Player3_Volume"));
    EXPECT_TRUE(options->General()->BackupDesktop());
    EXPECT_EQ(options->General()->WindowSize(), 0);
    EXPECT_EQ(options->General()->ClockPosition(), 4);
    EXPECT_EQ(options->General()->TiemZoneOffset(), QStringLiteral("0"));
    EXPECT_EQ(options->General()->ClockBackColor(), 0xA0404040u);
    EXPECT_EQ(options->General()->GetString(0), QString());
    EXPECT_TRUE(options->General()->SaveMapInfo());
    EXPECT_EQ(options->Connection()->AcceptEncoding(), QStringLiteral("gzip, deflate, br"));
    EXPECT_EQ(options->Connection()->UserAgent(),
              QStringLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                             "Chrome/97.0.4692.99 Safari/537.36 Edg/97.0.1072.76"));
    EXPECT_EQ(options->Connection()->ConnectionTimeout(), 20000);
    EXPECT_EQ(options->Connection()->ReadTimeout(), 20000);
    EXPECT_FALSE(QFileInfo::exists(options->IniFilePath()));

    options->WriteAll();
    const QByteArray ini = Ini();
    // Written files start with the UTF-8 byte order mark followed directly by the first header,
    // with '\n' line ends.
    ASSERT_TRUE(ini.startsWith("\xEF\xBB\xBF[NonUI]\n"));
    const auto layout = Layout(ini);
    ASSERT_EQ(layout.size(), 3);
    EXPECT_EQ(layout[0].first, QStringLiteral("NonUI"));
    EXPECT_EQ(layout[0].second.size(), 16);
    EXPECT_EQ(layout[1].first, QStringLiteral("General"));
    EXPECT_EQ(layout[1].second,
              (QStringList{QStringLiteral("BackupDesktop"), QStringLiteral("WindowSize"), QStringLiteral("ShowLocalTime"),
                           QStringLiteral("TiemZoneOffset"), QStringLiteral("ClockPosition"), QStringLiteral("ClockColor"),
                           QStringLiteral("IsJapaneseMode"), QStringLiteral("SaveMapInfo")}));
    EXPECT_EQ(layout[2].first, QStringLiteral("BasicConnection"));
    EXPECT_EQ(layout[2].second.size(), 9);
    // A float is written with the system locale's decimal separator and four fractional digits,
    // e.g. 0 becomes MapLatitude=0,0000 where the separator is ','.
    EXPECT_TRUE(ini.contains((QStringLiteral("\nMapLatitude=0") + QLocale::system().decimalPoint() +
                              QStringLiteral("0000\n"))
                                 .toUtf8()));
    // Colours are written as '$' and eight upper-case hex digits of the 32-bit value the getter
    // returns.
    EXPECT_TRUE(ini.contains("\nClockColor=$A0404040\n"));
    // The file key for ConnectionTimeout is ConnectTimeout, so key names need not match getter
    // names.
    EXPECT_TRUE(ini.contains("\nConnectTimeout=20000\n"));
    EXPECT_TRUE(ini.contains("\nMapZommLevel=0\n"));
}

// Values written by one store are read back by the next, floats within float precision. The
// exception is a volume of 150, which the reader replaces with the default 50, while a volume of 7
// passes.
TEST_F(OptionsStoreTest, ValuesSurviveARestartByTheirRules)
{
    {
        auto options = Open();
        options->NonUI()->SetPlayerVideoID(2, QStringLiteral("dQw4w9WgXcQ"));
        options->NonUI()->SetPlayerVolume(1, 150); // stored as it is, refused at the next start
        options->NonUI()->SetPlayerVolume(4, 7);
        options->NonUI()->SetMapLatitude(35.6812f);
        options->NonUI()->SetMapLongigude(-33.5f);
        options->General()->SetClockBackColor(0x80FF0000u);
        options->Connection()->SetUserAgent(QStringLiteral("Tetravue test"));
        options->WriteAll();
        EXPECT_TRUE(Ini().contains("\nPlayer1_Volume=150\n"));
    }
    auto options = Open();
    EXPECT_EQ(options->NonUI()->PlayerVideoID(2), QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_EQ(options->NonUI()->PlayerVolume(1), 50);
    EXPECT_EQ(options->NonUI()->PlayerVolume(4), 7);
    EXPECT_FLOAT_EQ(options->NonUI()->MapLatitude(), 35.6812f);
    EXPECT_FLOAT_EQ(options->NonUI()->MapLongigude(), -33.5f);
    EXPECT_EQ(options->General()->ClockBackColor(), 0x80FF0000u);
    EXPECT_EQ(options->Connection()->UserAgent(), QStringLiteral("Tetravue test"));
}

// Dropping the store writes and flushes pending changes with no WriteAll call.
TEST_F(OptionsStoreTest, DestroyingTheStoreWritesAndFlushes)
{
    auto options = Open();
    options->NonUI()->SetMainFormLeft(321);
    options.reset();
    EXPECT_TRUE(Ini().contains("\nMainFormLeft=321\n"));
}

// Reading matches keys without regard to case, so isdebug sets IsDebug, and trims spaces around
// values. WriteAll keeps unknown keys, unknown sections and an existing key's spelling. CleanAll
// rewrites the file from the store's own keys alone, spelled as the store names them.
TEST_F(OptionsStoreTest, ForeignContentIsKeptUntilCleanAll)
{
    WriteSupportFile(QStringLiteral("Tetravue.ini"),
                     "[NonUI]\nisdebug=1\nPlayer2_VideoID=  padded  \nMine=kept\n[Custom]\nx=1\n");
    auto options = Open();
    EXPECT_TRUE(options->Debug());
    EXPECT_TRUE(options->NonUI()->IsDebug());
    EXPECT_EQ(options->NonUI()->PlayerVideoID(2), QStringLiteral("padded"));

    options->WriteAll();
    QByteArray ini = Ini();
    EXPECT_TRUE(ini.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(ini.contains("\nisdebug=1\n")); // found for IsDebug, keeps its place and spelling
    EXPECT_TRUE(ini.contains("\nMine=kept\n"));
    EXPECT_TRUE(ini.contains("[Custom]\nx=1\n"));
    EXPECT_FALSE(ini.contains("Caption"));

    options->CleanAll();
    ini = Ini();
    EXPECT_FALSE(ini.contains("Mine"));
    EXPECT_FALSE(ini.contains("Custom"));
    EXPECT_TRUE(ini.contains("\nIsDebug=1\n"));
}

// ClearAll resets values in memory only; the file keeps the old text until the next WriteAll.
TEST_F(OptionsStoreTest, ClearAllResetsValuesButFlushesTheOldText)
{
    auto options = Open();
    options->NonUI()->SetPlayerVolume(2, 9);
    options->WriteAll();
    options->ClearAll();
    EXPECT_EQ(options->NonUI()->PlayerVolume(2), 50);
    EXPECT_TRUE(Ini().contains("\nPlayer2_Volume=9\n"));
    options->WriteAll();
    EXPECT_TRUE(Ini().contains("\nPlayer2_Volume=50\n"));
}

// With a folder where the file belongs, every flush fails. WriteAll throws EIniFileError and logs
// nothing, leaving the report to its caller. The destructor catches its own flush failure and logs
// exactly one line tagged TOptions.Destroy(FIni), and the folder stays in place.
TEST_F(OptionsStoreTest, FailedFlushReachesTheCallerOfWriteAllAndIsLoggedByTheDestructor)
{
    auto options = Open();
    // A folder where the file belongs: no flush can replace it, while the log still works.
    ASSERT_TRUE(QDir(AppSupportDir).mkdir(QStringLiteral("Tetravue.ini")));
    EXPECT_THROW(options->WriteAll(), EIniFileError);
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Error.log")).isEmpty());
    options.reset(); // logs instead of throwing
    const QByteArray log = ReadSupportFile(QStringLiteral("Error.log"));
    EXPECT_EQ(log.count("-TOptions.Destroy(FIni):"), 1) << log.toStdString();
    EXPECT_EQ(log.count('\n'), 1);
    EXPECT_TRUE(QFileInfo(SupportPath(QStringLiteral("Tetravue.ini"))).isDir());
}

// A path that exists but cannot be read as a file gives a store with defaults and a "cannot read"
// log line. The first WriteAll moves that path, contents and all, to Tetravue.ini.unreadable, then
// writes a fresh file.
TEST_F(OptionsStoreTest, UnreadableFileIsLoggedAndNeverOverwritten)
{
    ASSERT_TRUE(QDir(AppSupportDir).mkpath(QStringLiteral("Tetravue.ini")));
    WriteSupportFile(QStringLiteral("Tetravue.ini/inside"), "precious");
    auto options = Open();
    EXPECT_EQ(options->NonUI()->PlayerVolume(1), 50);
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Error.log")).contains("-TOptions.Create:cannot read"));
    options->WriteAll();
    EXPECT_EQ(ReadSupportFile(QStringLiteral("Tetravue.ini.unreadable/inside")), QByteArray("precious"));
    EXPECT_TRUE(Ini().contains("[BasicConnection]"));
}

// Each case is a file that is not valid UTF-8. Opening decodes what it can without logging: a lone
// Latin-1 byte becomes U+FFFD while the other lines still read, and after the NUL the second
// header is a separate section, so only the first Player1_Volume counts. The first WriteAll copies
// the original bytes to Tetravue.ini.unreadable and logs one line naming both paths.
TEST_F(OptionsStoreTest, AFileThatIsNotUtf8IsKeptAsideAtTheFirstWrite)
{
    const QByteArray saved(
        "\xEF\xBB\xBF[NonUI]\nPlayer1_VideoID=dQw4w9WgXcQ\nPlayer1_Volume=20\n\n");
    const struct
    {
        const char *Name;
        QByteArray File;
        QString VideoID;
        int Volume;
    } cases[] = {
        {"UTF-16 with its mark", "\xFF\xFE" + Utf16Bytes(saved), QString(), 50},
        {"UTF-16 without its mark", Utf16Bytes(saved), QString(), 50},
        {"random bytes", RandomBytes(600, 7), QString(), 50},
        {"Latin-1", "[NonUI]\nPlayer1_VideoID=Caf\xE9\nPlayer1_Volume=20\n",
         QStringLiteral("Caf\uFFFD"), 20},
        // Another section, which stays another one.
        {"a NUL byte", QByteArrayLiteral("[NonUI]\nPlayer1_Volume=20\n[Non\0UI]\nPlayer1_Volume=30\n"),
         QString(), 20},
    };
    const QString path = SupportPath(QStringLiteral("Tetravue.ini"));
    const QString aside = path + QStringLiteral(".unreadable");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // Removing the aside copy and the log from the previous case lets each case's checks start
        // from nothing.
        QFile::remove(aside);
        QFile::remove(SupportPath(QStringLiteral("Error.log")));
        WriteSupportFile(QStringLiteral("Tetravue.ini"), c.File);

        auto options = Open();
        EXPECT_EQ(options->NonUI()->PlayerVideoID(1), c.VideoID);
        EXPECT_EQ(options->NonUI()->PlayerVolume(1), c.Volume);
        EXPECT_TRUE(ReadSupportFile(QStringLiteral("Error.log")).isEmpty()); // opening says nothing
        options->WriteAll();
        EXPECT_EQ(ReadFileBytes(aside), c.File);
        const QByteArray log = ReadSupportFile(QStringLiteral("Error.log"));
        EXPECT_EQ(log.count('\n'), 1);
        EXPECT_TRUE(log.endsWith(
            QStringLiteral("-TMemIniFile.UpdateFile:%1 is not UTF-8 text; kept as %2\n")
                .arg(path, aside)
                .toUtf8()))
            << log.toStdString();
        const QByteArray written = Ini();
        EXPECT_TRUE(written.contains("[BasicConnection]"));

        // What the store wrote is read whole: nothing more is kept aside.
        options.reset();
        // The first store is dropped so its destructor's write ends before the second opens. That
        // second open and write must leave the file, the log and the aside path exactly as they
        // were, so the store's own output is read whole.
        Open()->WriteAll();
        EXPECT_EQ(Ini(), written);
        EXPECT_FALSE(QFileInfo::exists(aside + QStringLiteral("-2")));
        EXPECT_EQ(ReadSupportFile(QStringLiteral("Error.log")), log);
    }
}

// One thread reads UserAgent while the main thread switches it 20000 times between a 2000- and a
// 3000-character string. Any read that is neither string counts as torn, and none may occur, so
// each get and set must see or replace the whole value at once.
TEST_F(OptionsStoreTest, GetAndSetOfOneValueNeverInterleave)
{
    auto options = Open();
    TOptionsConnection *connection = options->Connection();
    const QString a(2000, QLatin1Char('a'));
    const QString b(3000, QLatin1Char('b'));
    connection->SetUserAgent(a);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            const QString seen = connection->UserAgent();
            if (seen != a && seen != b)
                ++torn;
        }
    });
    for (int i = 0; i < 20000; ++i)
        connection->SetUserAgent(i % 2 ? a : b);
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}
