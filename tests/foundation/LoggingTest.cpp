/*
 * Checks the log writer. An entry is laid out as time, '-', where, ':' and message. The tests also
 * cover the choice of file by log type, appending without a byte order mark, the fallback to
 * standard error, and whole entries under concurrent writers. They also pin the locale-dependent
 * time formats for log and debug lines and the DebugLine hook that receives debug output. The
 * fixture gives each test a fresh support folder, and Log reads Error.log from it.
 */
#include "AppHooks.h"
#include "CommonUnit.h"
#include "Globals.h"
#include "TestSupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <thread>

class LoggingTest : public TempAppDirTest
{
protected:
    QByteArray Log() const { return ReadSupportFile(QStringLiteral("Error.log")); }
};

TEST_F(LoggingTest, EntryHasTimeWhereColonMessageAndLineFeed)
{
    ASSERT_TRUE(LogError(QStringLiteral("TVideoSearch.Parse"), QStringLiteral("bad page")));
    const QString text = QString::fromUtf8(Log());
    // LC_ALL=C.UTF-8 in the test environment; the separators come from the locale.
    const QString ds = LocaleDateSeparator(QLocale::system());
    const QString ts = LocaleTimeSeparator(QLocale::system());
    // With '/' and ':' as separators, a matching entry reads like "2024/03/05
    // 14:07:09-TVideoSearch.Parse:bad page" followed by a single line feed.
    const QRegularExpression entry(QStringLiteral("^\\d{4}%1\\d{2}%1\\d{2} \\d{2}%2\\d{2}%2\\d{2}-"
                                                  "TVideoSearch\\.Parse:bad page\\n$")
                                       .arg(QRegularExpression::escape(ds),
                                            QRegularExpression::escape(ts)));
    EXPECT_TRUE(entry.match(text).hasMatch()) << text.toStdString();
}

TEST_F(LoggingTest, NewFileHasNoByteOrderMarkAndLaterEntriesAppend)
{
    ASSERT_TRUE(LogError(QStringLiteral("A"), QString()));
    // A line feed in the message is written as is, so the entry spans two lines and the second
    // line has no time stamp.
    ASSERT_TRUE(LogError(QStringLiteral("B"), QStringLiteral("line one\nline two")));
    ASSERT_TRUE(WriteLog(ltError, QStringLiteral("C"), QStringLiteral("ünïcode")));
    const QByteArray bytes = Log();
    ASSERT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    // The file begins directly with the first entry's time digits.
    EXPECT_TRUE(bytes.at(0) >= '0' && bytes.at(0) <= '9');
    // Entries end in a bare line feed, with no carriage return.
    EXPECT_FALSE(bytes.contains('\r'));
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5); // four lines and the empty rest after the last line feed
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("-A:")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("-B:line one")));
    EXPECT_EQ(lines[2], QStringLiteral("line two"));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("-C:ünïcode")));
}

TEST_F(LoggingTest, LogTypesSelectTheirFiles)
{
    ASSERT_TRUE(WriteLog(ltInfo, QStringLiteral("I"), QStringLiteral("m")));
    ASSERT_TRUE(WriteLog(ltNetError, QStringLiteral("N"), QStringLiteral("m")));
    EXPECT_FALSE(ReadSupportFile(QStringLiteral("Info.log")).isEmpty());
    EXPECT_FALSE(ReadSupportFile(QStringLiteral("NetError.log")).isEmpty());
    // Info and net-error entries leave Error.log empty.
    EXPECT_TRUE(Log().isEmpty());
}

TEST_F(LoggingTest, AnEntryThatCannotBeAppendedGoesToStandardErrorAndFailureToTheCaller)
{
    ASSERT_TRUE(QDir(AppSupportDir).mkdir(QStringLiteral("Error.log"))); // a folder in the way
    testing::internal::CaptureStderr();
    // With the paths reset there is no support folder, so the first entry cannot be written and
    // must go to standard error.
    ResetAppPaths();
    EXPECT_FALSE(LogError(QStringLiteral("X"), QStringLiteral("no folder yet")));
    // After InitAppPaths, a folder occupies the Error.log name, so the second entry fails too.
    // Both appear on standard error in the file's layout.
    InitAppPaths();
    EXPECT_FALSE(LogError(QStringLiteral("Y"), QStringLiteral("blocked\nover two lines")));
    const QString shown = QString::fromStdString(testing::internal::GetCapturedStderr());
    const QRegularExpression entries(
        QStringLiteral("^[^\n]+-X:no folder yet\n[^\n]+-Y:blocked\nover two lines\n$"));
    EXPECT_TRUE(entries.match(shown).hasMatch()) << shown.toStdString();
}

TEST_F(LoggingTest, TwoThreadsNeverMixEntries)
{
    // Each of two threads writes 400 entries of 300 characters; every line must come out as one
    // whole entry.
    constexpr int kEntries = 400;
    const QString longMessage(300, QLatin1Char('x'));
    auto writer = [&](const QString &where) {
        for (int i = 0; i < kEntries; ++i)
            LogError(where, longMessage);
    };
    std::thread a(writer, QStringLiteral("ThreadA"));
    std::thread b(writer, QStringLiteral("ThreadB"));
    a.join();
    b.join();

    const QStringList lines = QString::fromUtf8(Log()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2 * kEntries);
    // The time part must hold no '-', which is true for the test's C.UTF-8 locale with its '/'
    // separator.
    const QRegularExpression entry(QStringLiteral("^[^-]+-Thread[AB]:x{300}$"));
    for (const QString &line : lines)
        ASSERT_TRUE(entry.match(line).hasMatch()) << line.toStdString();
}

TEST(LogTimeFormat, UsesTheLocaleSeparators)
{
    const QDateTime at(QDate(2024, 3, 5), QTime(14, 7, 9, 5));
    struct Row
    {
        QLocale locale;
        const char *expected;
    };
    // The field order is fixed as year, month, day, hour, minute, second and a trailing '-'; only
    // the separators come from the locale.
    const Row rows[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "2024/03/05 14:07:09-"},
        {QLocale(QLocale::German, QLocale::Germany), "2024.03.05 14:07:09-"},
        {QLocale(QLocale::Finnish, QLocale::Finland), "2024.03.05 14.07.09-"},
        {QLocale(QLocale::Swedish, QLocale::Sweden), "2024-03-05 14:07:09-"},
        // Bidirectional marks and combining vowel signs in the formats are no separators.
        {QLocale(QLocale::Arabic, QLocale::Egypt), "2024/03/05 14:07:09-"},
        {QLocale(QLocale::Arabic, QLocale::SaudiArabia), "2024/03/05 14:07:09-"},
        {QLocale(QLocale::Dzongkha, QLocale::Bhutan), "2024-03-05 14:07:09-"},
        {QLocale(QLocale::Bodo, QLocale::India), "2024-03-05 14:07:09-"},
        // Words between the fields and no separator: the usual ones.
        {QLocale::c(), "2024/03/05 14:07:09-"},
        {QLocale(QLocale::French, QLocale::Canada), "2024-03-05 14:07:09-"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.locale.name().toStdString());
        EXPECT_EQ(FormatLogTime(at, row.locale), QString::fromUtf8(row.expected));
    }
}

TEST(DebugTimeFormat, MillisecondsAreUnpadded)
{
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale fi(QLocale::Finnish, QLocale::Finland);
    struct Row
    {
        QTime time;
        const QLocale &locale;
        const char *expected;
    };
    // Milliseconds are unpadded: 5 ms gives .5, 50 ms gives .50 and 250 ms gives .250. For
    // Finnish, '.' replaces both the time separator and the colon after the time.
    const Row rows[] = {
        {QTime(14, 7, 9, 5), us, "14:07:09.5: "},
        {QTime(14, 7, 9, 50), us, "14:07:09.50: "},
        {QTime(14, 7, 9, 250), us, "14:07:09.250: "},
        {QTime(0, 0, 0, 0), us, "00:00:00.0: "},
        {QTime(14, 7, 9, 5), fi, "14.07.09.5. "},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.expected);
        EXPECT_EQ(FormatDebugTime(row.time, row.locale), QString::fromUtf8(row.expected));
    }
}

TEST(DebugLog, GoesToTheSinkWithTheTime)
{
    QStringList lines;
    AppHooks.DebugLine = [&](const QString &line) { lines << line; };
    DebugLog(QStringLiteral("PLayer-2: Playing"));
    AppHooks.DebugLine = nullptr;
    DebugLog(QStringLiteral("nowhere to go")); // no sink: dropped

    ASSERT_EQ(lines.size(), 1);
    // The unescaped dots match any separator, since the system locale chooses them.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d.\\d\\d.\\d\\d\\.\\d{1,3}. PLayer-2: Playing$"))
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
}
