/*
 * Tests THistory's loading, ordering, saving and error handling against a real support folder and
 * a TListView that the history fills. The HistoryTest fixture writes History.dat, builds a history
 * over a fresh view, and reads back what Save wrote. Tests reset FHistory before loading again, so
 * the old history, which saves if dirty, is gone before the file changes. TOnOpen uses fanotify
 * permission events to run code while another process's open of a file is held, which the
 * copy-aside race case needs. The cases cover line parsing, time zones, refused ids, unreadable
 * files kept aside as History.dat.unreadable, and saves in folders made full or read-only.
 */
#include "Globals.h"
#include "HistoryUnit.h"
#include "ListViewUnit.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <sys/fanotify.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

class HistoryTest : public TempAppDirTest
{
protected:
    void SetUp() override
    {
        TempAppDirTest::SetUp();
        FView = std::make_unique<TListView>();
        FView->SetItemAppearance(THistory::ItemAppearance());
    }
    void TearDown() override
    {
        // The history is built over FView's raw pointer, so it must be destroyed before the view.
        FHistory.reset();
        FView.reset();
        TempAppDirTest::TearDown();
    }

    void Load(const QByteArray &file)
    {
        // The history reads the file only when it is constructed, so the file is written first.
        WriteSupportFile(QStringLiteral("History.dat"), file);
        Open();
    }
    void Open() { FHistory = std::make_unique<THistory>(FView.get()); }

    // Ids in the view's item order, which is display order: newest first in these tests.
    QStringList Ids() const
    {
        QStringList ids;
        for (int i = 0; i < FView->Items()->Count(); ++i)
            ids << FView->Items()->Item(i)->TagObject()->ID;
        return ids;
    }
    // The drawables these tests read are Text1 (id), Text2 (title) and Text5 (a date text).
    QString Shown(int index, const char *drawable) const
    {
        return FView->Items()->Item(index)->FindObjectT<TListItemText>(QString::fromLatin1(drawable))->Text();
    }
    QByteArray Saved() const { return ReadSupportFile(QStringLiteral("History.dat")); }
    QString FileName() const { return SupportPath(QStringLiteral("History.dat")); }

    // Both times are set to at, so a saved line repeats the number. Example: epoch day plus 60
    // seconds saves as ",60,60,".
    static PVideoRec NewRec(const QString &id, const QDateTime &at)
    {
        auto *rec = new TVideoRec;
        rec->ID = id;
        rec->Title = QStringLiteral("Title of ") + id;
        rec->DateTime = at;
        rec->HistoryDateTime = at;
        return rec;
    }

    std::unique_ptr<TListView> FView;
    std::unique_ptr<THistory> FHistory;
};

// File times are seconds counted from this midnight, taken as a wall clock with no zone.
const QDateTime kEpochDay(QDate(1970, 1, 1), QTime(0, 0));

// A history file of Count records, newest first, as the program writes it.
QByteArray Records(int Count)
{
    // Example: i = 0 gives "v0000000000,1000,100000,Title number 0". The third field drops by one
    // for each i, so each later record is older.
    QByteArray file("\xEF\xBB\xBF");
    for (int i = 0; i < Count; ++i)
        file += QStringLiteral("v%1,1000,%2,Title number %3\n")
                    .arg(i, 10, 10, QLatin1Char('0'))
                    .arg(100000 - i)
                    .arg(i)
                    .toUtf8();
    return file;
}

// Runs Then while a process opens File, before its open returns: the moment a race needs, made
// certain with fanotify's permission events. Refused() tells why when the system refuses them
// (they need CAP_SYS_ADMIN); it is empty when watching.
class TOnOpen
{
public:
    // If any step fails, FRefused holds errno's text and no watcher starts. The destructor then
    // only closes what was opened.
    TOnOpen(const QString &File, std::function<void()> Then) : FThen(std::move(Then))
    {
        // FAN_CLASS_CONTENT allows permission events. O_RDONLY is the mode of the descriptors that
        // events carry.
        FGroup = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        // FStop is the pipe that the destructor writes to in order to wake the watcher.
        if (FGroup < 0 || ::pipe2(FStop, O_CLOEXEC) != 0 ||
            ::fanotify_mark(FGroup, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD,
                            QFile::encodeName(File).constData()) != 0) {
            FRefused = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        FWatcher = std::thread([this] { Watch(); });
    }
    ~TOnOpen()
    {
        // One byte in the pipe ends the watcher's poll. The join comes before the descriptors it
        // polls are closed.
        if (FWatcher.joinable()) {
            [[maybe_unused]] const auto written = ::write(FStop[1], "", 1);
            FWatcher.join();
        }
        // Closing the group lets any open it still holds go on.
        for (const int fd : {FGroup, FStop[0], FStop[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    TOnOpen(const TOnOpen &) = delete;
    TOnOpen &operator=(const TOnOpen &) = delete;

    const QString &Refused() const { return FRefused; }

private:
    // Polls the group and the stop pipe. A poll error or a stop byte ends the loop. Each open
    // waits for its FAN_ALLOW answer, and FThen runs before the first answer, so the first opener
    // is still inside open while FThen works.
    void Watch()
    {
        alignas(fanotify_event_metadata) char buffer[4096];
        for (;;) {
            pollfd waits[] = {{FGroup, POLLIN, 0}, {FStop[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 || waits[1].revents != 0)
                return;
            // One read can return several events; FAN_EVENT_OK and FAN_EVENT_NEXT walk them within
            // the bytes read. A failed read leaves left at zero or below, and the loop is skipped.
            ssize_t left = ::read(FGroup, buffer, sizeof(buffer));
            for (auto *event = reinterpret_cast<const fanotify_event_metadata *>(buffer);
                 left > 0 && FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (std::exchange(FFirst, false))
                    FThen();
                // event->fd is the watched file opened for the watcher; it is closed once the open
                // is answered.
                const fanotify_response allow{event->fd, FAN_ALLOW};
                [[maybe_unused]] const auto written = ::write(FGroup, &allow, sizeof(allow));
                ::close(event->fd);
            }
        }
    }

    std::function<void()> FThen;
    // Cleared on the first event, so Then runs once however many opens follow.
    bool FFirst = true;
    int FGroup = -1;
    int FStop[2] = {-1, -1};
    QString FRefused;
    std::thread FWatcher;
};

} // namespace

TEST_F(HistoryTest, NothingToLoad)
{
    // An empty file, the byte order mark alone, and the mark followed by only blank or whitespace
    // lines.
    const QByteArray files[] = {"", "\xEF\xBB\xBF", "\xEF\xBB\xBF\n\n  \r\n\t\n"};
    Open(); // no file at all
    EXPECT_EQ(FView->Items()->Count(), 0);
    EXPECT_FALSE(FHistory->Dirty());
    for (const QByteArray &file : files) {
        SCOPED_TRACE(file.toStdString());
        // The previous history is destroyed before the file is rewritten under it.
        FHistory.reset();
        Load(file);
        EXPECT_EQ(FView->Items()->Count(), 0);
        EXPECT_FALSE(FHistory->Dirty());
    }
}

// Covers each line rule. The split stops at the fourth field, so a title keeps its commas. A bad
// time or fewer than four fields drops the line. Blank lines are skipped, and a lone \r ends a
// line. The line is trimmed but the title keeps inner leading blanks. Negative times load. The
// order by DateTime is 400, 200, 150, -5.
TEST_F(HistoryTest, LinesLoadByTheirRulesAndSaveBackNewestFirst)
{
    Load("\xEF\xBB\xBF"
         "aaaaaaaaaaa,100,200,A title, with a comma\r\n"
         "bad-time-xx,12x,300,skipped\n"
         "too-few-fld,1,2\n"
         "\n"
         "ccccccccccc,50,400,\r"
         "  ddddddddddd,10,150,  padded title   \n"
         "eeeeeeeeeee,1,-5,before the epoch\n");

    EXPECT_EQ(Ids(), (QStringList{QStringLiteral("ccccccccccc"), QStringLiteral("aaaaaaaaaaa"),
                                  QStringLiteral("ddddddddddd"), QStringLiteral("eeeeeeeeeee")}));
    const PVideoRec a = FHistory->GetRec(QStringLiteral("aaaaaaaaaaa"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Title, QStringLiteral("A title, with a comma"));
    EXPECT_EQ(a->HistoryDateTime, kEpochDay.addSecs(100));
    EXPECT_EQ(a->DateTime, kEpochDay.addSecs(200));
    EXPECT_FALSE(a->Live);
    EXPECT_EQ(FHistory->GetRec(QStringLiteral("ddddddddddd"))->Title, QStringLiteral("  padded title"));
    EXPECT_EQ(Shown(1, "Text1"), QStringLiteral("aaaaaaaaaaa"));
    EXPECT_EQ(Shown(1, "Text2"), QStringLiteral("A title, with a comma"));
    // The date text depends on the locale, so only its presence is checked.
    EXPECT_FALSE(Shown(1, "Text5").isEmpty());
    EXPECT_FALSE(FHistory->Dirty());

    // Saving rewrites every line with \n and drops the lines that were skipped.
    FHistory->Save();
    EXPECT_EQ(Saved(), QByteArray("\xEF\xBB\xBF"
                                  "ccccccccccc,50,400,\n"
                                  "aaaaaaaaaaa,100,200,A title, with a comma\n"
                                  "ddddddddddd,10,150,  padded title\n"
                                  "eeeeeeeeeee,1,-5,before the epoch\n"));
}

TEST_F(HistoryTest, TimeNumbersIgnoreTheTimeZone)
{
    // Traced: 1710000000 seconds after the epoch day is 2024-03-09 16:00, with no shift even in
    // New York. 100 seconds is 00:01:40. ToTimeNumber drops the 900 ms, giving 100.
    const TScopedTimeZone zone("America/New_York");
    Load("\xEF\xBB\xBF" "aaaaaaaaaaa,100,1710000000,t\n");
    const PVideoRec a = FHistory->GetRec(QStringLiteral("aaaaaaaaaaa"));
    EXPECT_EQ(a->HistoryDateTime.time(), QTime(0, 1, 40)); // the local wall clock, unconverted
    EXPECT_EQ(a->DateTime, QDateTime(QDate(2024, 3, 9), QTime(16, 0, 0)));
    EXPECT_EQ(THistory::ToTimeNumber(QDateTime(QDate(1970, 1, 1), QTime(0, 1, 40, 900))), 100);
    FHistory->Save();
    EXPECT_TRUE(Saved().endsWith(",100,1710000000,t\n"));
}

TEST_F(HistoryTest, WallClockTimesThatTheZoneSkipsLoadAndAreWrittenBackUnchanged)
{
    // 02:30 on the days the clocks went forward in Berlin and in New York.
    const QByteArray file = "\xEF\xBB\xBF"
                            "dstdstdstds,100,1711852200,Berlin\n"
                            "nycnycnycny,1710037800,1710037800,New York\n";
    // UTC and both zones: in each, a wall time the zone skips must load as written and save back
    // byte for byte.
    for (const char *name : {"Europe/Berlin", "America/New_York", "UTC"}) {
        SCOPED_TRACE(name);
        const TScopedTimeZone zone(name);
        FHistory.reset();
        Load(file);
        ASSERT_EQ(Ids(),
                  (QStringList{QStringLiteral("dstdstdstds"), QStringLiteral("nycnycnycny")}));
        const PVideoRec berlin = FHistory->GetRec(QStringLiteral("dstdstdstds"));
        EXPECT_EQ(berlin->DateTime.date(), QDate(2024, 3, 31));
        EXPECT_EQ(berlin->DateTime.time(), QTime(2, 30));
        EXPECT_EQ(FHistory->GetRec(QStringLiteral("nycnycnycny"))->HistoryDateTime.time(),
                  QTime(2, 30));
        // The shown text matches DateTimeText for the same wall time in UTC, whatever the system
        // zone.
        EXPECT_EQ(
            Shown(0, "Text5"),
            THistory::DateTimeText(QDateTime(QDate(2024, 3, 31), QTime(2, 30), QTimeZone::utc()),
                                   QLocale::system()));
        FHistory->Save();
        EXPECT_EQ(Saved(), file);
    }
}

TEST_F(HistoryTest, RepeatsOfOneIdAreAllShownAndTheNewestIsFound)
{
    // Three lines give three items. For x1234567890 the record with the later time (300 over 100)
    // is found. X1234567890 is its own record. A ten-character prefix and the empty id find
    // nothing.
    Load("x1234567890,1,100,older\nx1234567890,1,300,newer\nX1234567890,1,200,other case\n");
    EXPECT_EQ(FView->Items()->Count(), 3);
    EXPECT_EQ(FHistory->GetRec(QStringLiteral("x1234567890"))->Title, QStringLiteral("newer"));
    EXPECT_EQ(FHistory->GetRec(QStringLiteral("X1234567890"))->Title, QStringLiteral("other case"));
    EXPECT_EQ(FHistory->GetRec(QStringLiteral("x123456789")), nullptr);
    EXPECT_EQ(FHistory->GetRec(QString()), nullptr);
}

TEST_F(HistoryTest, AddAndSortKeepNewestFirstAndMarkTheHistoryChanged)
{
    Load("aaaaaaaaaaa,1,100,a\nbbbbbbbbbbb,1,200,b\n");
    // Add places the record by DateTime: 150 falls between 200 and 100.
    FHistory->Add(NewRec(QStringLiteral("ccccccccccc"), kEpochDay.addSecs(150)));
    EXPECT_EQ(Ids(), (QStringList{QStringLiteral("bbbbbbbbbbb"), QStringLiteral("ccccccccccc"),
                                  QStringLiteral("aaaaaaaaaaa")}));
    EXPECT_TRUE(FHistory->Dirty());
    FHistory->Save();
    EXPECT_FALSE(FHistory->Dirty());

    // A video loaded again: its record gets the new time and the list is re-sorted.
    FHistory->GetRec(QStringLiteral("aaaaaaaaaaa"))->DateTime = kEpochDay.addSecs(500);
    // After a record's time is changed in place, Sort moves it to the top (500) and marks the
    // history dirty.
    FHistory->Sort();
    EXPECT_EQ(Ids().first(), QStringLiteral("aaaaaaaaaaa"));
    EXPECT_TRUE(FHistory->Dirty());

    // A record for a listed id replaces the one the item showed: still one item for it.
    FHistory->Add(NewRec(QStringLiteral("bbbbbbbbbbb"), kEpochDay.addSecs(900)));
    EXPECT_EQ(FView->Items()->Count(), 3);
    EXPECT_EQ(Ids().first(), QStringLiteral("bbbbbbbbbbb"));
    // The item now shows the new record's title.
    EXPECT_EQ(Shown(0, "Text2"), QStringLiteral("Title of bbbbbbbbbbb"));
}

TEST_F(HistoryTest, SavingAnEmptyListWritesTheByteOrderMarkAlone)
{
    Open();
    FHistory->Save();
    EXPECT_EQ(Saved(), QByteArray("\xEF\xBB\xBF"));
}

TEST_F(HistoryTest, ATitleWithALineBreakStaysOnOneLine)
{
    Open();
    PVideoRec rec = NewRec(QStringLiteral("aaaaaaaaaaa"), kEpochDay.addSecs(60));
    // Both \n and \r\n become a single space, keeping one record per line.
    rec->Title = QStringLiteral("two\nlines\r\nhere");
    FHistory->Add(rec);
    FHistory->Save();
    EXPECT_EQ(Saved(), QByteArray("\xEF\xBB\xBF"
                                  "aaaaaaaaaaa,60,60,two lines here\n"));
}

TEST_F(HistoryTest, AnIdThatWouldBreakItsLineIsNotKept)
{
    // Any 11 characters load as an id: typed into an id box or from a search result.
    const struct
    {
        QString ID;
        const char *Logged;
    } refused[] = {
        {QStringLiteral("a\nb,0,9,Xyz"), "a\\u000ab,0,9,Xyz"},
        {QStringLiteral("aaaaa,bbbbb"), "aaaaa,bbbbb"},
        {QStringLiteral("aaaaa\r\nbbbb"), "aaaaa\\u000d\\u000abbbb"},
        {QStringLiteral("aaaaa\tbbbbb"), "aaaaa\\u0009bbbbb"},
        {QStringLiteral("aaaaa\u0085bbbbb"), "aaaaa\\u0085bbbbb"},
    };
    Load("aaaaaaaaaaa,1,100,a\n");
    for (const auto &r : refused) {
        SCOPED_TRACE(r.Logged);
        FHistory->Add(NewRec(r.ID, kEpochDay.addSecs(200)));
        EXPECT_EQ(FHistory->GetRec(r.ID), nullptr);
        EXPECT_EQ(Ids(), QStringList{QStringLiteral("aaaaaaaaaaa")});
        EXPECT_FALSE(FHistory->Dirty());
        const QByteArray log = ReadSupportFile(QStringLiteral("Error.log"));
        EXPECT_TRUE(log.endsWith(QByteArray("-THistory.Add:the id \"") + r.Logged +
                                 "\" holds a comma or a control character: not kept\n"))
            << log.toStdString();
    }
    // Blanks, quotes, markup and letters of any script are no danger to the line.
    const QString kept = QStringLiteral("b- <\u00e9\u65e5>'\"_");
    PVideoRec rec = NewRec(kept, kEpochDay.addSecs(300));
    rec->Title = QStringLiteral("t");
    FHistory->Add(rec);
    FHistory->Save();
    // The new record (300) precedes the old one (100). QChar 0xFEFF becomes the mark's three UTF-8
    // bytes.
    EXPECT_EQ(
        Saved(),
        (QChar(0xFEFF) + kept + QStringLiteral(",300,300,t\naaaaaaaaaaa,1,100,a\n")).toUtf8());
    // Five refused ids give five lines; the kept id adds none.
    EXPECT_EQ(ReadSupportFile(QStringLiteral("Error.log")).count('\n'), 5);
}

TEST_F(HistoryTest, AByteOrderMarkThatBeginsTheFirstIdSurvivesSaveAndLoad)
{
    const QString id = QChar(0xFEFF) + QStringLiteral("aaaaaaaaaa");
    // The id's own U+FEFF follows the file's mark, so the file begins with the mark twice. Loading
    // strips only the first one, and two more round trips give the same bytes.
    const QByteArray file("\xEF\xBB\xBF\xEF\xBB\xBF"
                          "aaaaaaaaaa,60,60,Title\n");
    Open();
    PVideoRec rec = NewRec(id, kEpochDay.addSecs(60));
    rec->Title = QStringLiteral("Title");
    FHistory->Add(rec);
    FHistory->Save();
    EXPECT_EQ(Saved(), file);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        FHistory.reset();
        Open();
        EXPECT_EQ(Ids(), QStringList{id});
        FHistory->Save();
        EXPECT_EQ(Saved(), file);
    }
}

TEST_F(HistoryTest, DestroyingADirtyHistorySavesIt)
{
    Open();
    FHistory->Add(NewRec(QStringLiteral("aaaaaaaaaaa"), kEpochDay.addSecs(60)));
    // Destroying the dirty history saves it and empties the view.
    FHistory.reset();
    EXPECT_EQ(FView->Items()->Count(), 0);
    EXPECT_TRUE(Saved().contains("aaaaaaaaaaa,60,60,"));
}

TEST_F(HistoryTest, CachedThumbnailsAreLoadedAndBrokenOnesSkipped)
{
    // Thumbnails come from ImagesDir/<id>.jpg. A valid JPEG loads at its size, and bad bytes or a
    // missing file give a null image. None of these stops the record from being listed.
    QImage image(120, 67, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(ImagesDir + QStringLiteral("/aaaaaaaaaaa.jpg"), "JPG"));
    QFile broken(ImagesDir + QStringLiteral("/bbbbbbbbbbb.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    Load("aaaaaaaaaaa,1,2,a\nbbbbbbbbbbb,1,3,b\nccccccccccc,1,4,c\n");
    EXPECT_EQ(FHistory->GetThumbnail(QStringLiteral("aaaaaaaaaaa")).size(), QSize(120, 67));
    EXPECT_TRUE(FHistory->GetThumbnail(QStringLiteral("bbbbbbbbbbb")).isNull());
    EXPECT_TRUE(FHistory->GetThumbnail(QStringLiteral("ccccccccccc")).isNull());
    EXPECT_EQ(FView->Items()->Count(), 3);
}

TEST_F(HistoryTest, AnUnreadableFileIsKeptAsideNotOverwritten)
{
    // History.dat is a folder here, so it cannot be read. Save moves it aside, with its contents,
    // to History.dat.unreadable, writes a new file, and logs a THistory.Save line.
    ASSERT_TRUE(QDir(AppSupportDir).mkpath(QStringLiteral("History.dat")));
    WriteSupportFile(QStringLiteral("History.dat/inside"), "precious");
    Open();
    EXPECT_EQ(FView->Items()->Count(), 0);
    FHistory->Add(NewRec(QStringLiteral("aaaaaaaaaaa"), kEpochDay.addSecs(60)));
    FHistory->Save();
    EXPECT_EQ(ReadSupportFile(QStringLiteral("History.dat.unreadable/inside")), QByteArray("precious"));
    EXPECT_TRUE(Saved().contains("aaaaaaaaaaa"));
    EXPECT_TRUE(ReadSupportFile(QStringLiteral("Error.log")).contains("-THistory.Save:"));
}

TEST_F(HistoryTest, AFailedSaveReachesTheCallerAndKeepsTheHistoryDirty)
{
    Open();
    FHistory->Add(NewRec(QStringLiteral("aaaaaaaaaaa"), kEpochDay.addSecs(60)));
    // With the support folder removed, Save throws std::runtime_error and Dirty stays true.
    ASSERT_TRUE(QDir(AppSupportDir).removeRecursively());
    EXPECT_THROW(FHistory->Save(), std::runtime_error);
    EXPECT_TRUE(FHistory->Dirty());
}

TEST_F(HistoryTest, AFileNotReadWholeIsKeptAsideAtTheFirstSave)
{
    const QByteArray first("aaaaaaaaaaa,100,200,First\n");
    const QByteArray second("bbbbbbbbbbb,100,150,Second\n");
    const QString notUtf8 = QStringLiteral("is not UTF-8 text");
    const struct
    {
        const char *Name;
        QByteArray File;
        QStringList Loaded;
        QString Why;
    } cases[] = {
        {"UTF-16 with its mark", "\xFF\xFE" + Utf16Bytes(Records(1000)), {}, notUtf8},
        {"UTF-16 without its mark", Utf16Bytes(Records(1000)), {}, notUtf8},
        {"Latin-1",
         "ccccccccccc,100,300,Caf\xE9\n" + first,
         {"ccccccccccc", "aaaaaaaaaaa"},
         notUtf8},
        {"random bytes around two valid lines",
         RandomBytes(300, 1) + "\n" + first + RandomBytes(300, 2) + "\n" + second +
             RandomBytes(300, 3),
         {"aaaaaaaaaaa", "bbbbbbbbbbb"},
         notUtf8},
        {"a NUL byte",
         QByteArrayLiteral("aaaa\0aaaaaa,100,200,First\n"),
         {QStringLiteral("aaaa\uFFFDaaaaaa")},
         notUtf8},
        {"lines that are no records",
         "\xEF\xBB\xBF" + first + "no record here\nccccccccccc,1x,2,bad time\n\n  \n" + second,
         {"aaaaaaaaaaa", "bbbbbbbbbbb"},
         QStringLiteral("held lines that could not be read")},
        {"lines whose only fault is a time",
         first +
             "ccccccccccc,1x,2,bad time of viewing\nddddddddddd,1,99999999999999999999,bad time\n" +
             second,
         {"aaaaaaaaaaa", "bbbbbbbbbbb"},
         QStringLiteral("held lines that could not be read")},
    };
    const QString aside = FileName() + QStringLiteral(".unreadable");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FHistory.reset();
        // Removed so that each case starts with no earlier copy and no log.
        QFile::remove(aside);
        QFile::remove(SupportPath(QStringLiteral("Error.log")));

        Load(c.File);
        EXPECT_EQ(Ids(), c.Loaded);
        EXPECT_TRUE(ReadSupportFile(QStringLiteral("Error.log")).isEmpty()); // loading says nothing
        FHistory->Save();
        // The first Save copies the original bytes aside and logs exactly one line with the
        // reason.
        EXPECT_EQ(ReadFileBytes(aside), c.File);
        const QByteArray log = ReadSupportFile(QStringLiteral("Error.log"));
        EXPECT_EQ(log.count('\n'), 1);
        EXPECT_TRUE(log.endsWith(QStringLiteral("-THistory.Save:%1 %2; kept as %3\n")
                                     .arg(FileName(), c.Why, aside)
                                     .toUtf8()))
            << log.toStdString();
        // The rewritten file has one line per loaded record.
        EXPECT_EQ(ReadFileBytes(FileName()).count('\n'), c.Loaded.size());

        // What the program wrote is read whole: nothing more is kept aside.
        FHistory.reset();
        Open();
        EXPECT_EQ(Ids(), c.Loaded);
        FHistory->Save();
        // A second copy would have taken the "-2" name, as the next test shows for a taken name.
        EXPECT_FALSE(QFileInfo::exists(aside + QStringLiteral("-2")));
        EXPECT_EQ(ReadSupportFile(QStringLiteral("Error.log")), log);
    }
    EXPECT_EQ(FHistory->GetRec(QStringLiteral("aaaaaaaaaaa"))->Title, QStringLiteral("First"));
    FHistory.reset();
    Load("ccccccccccc,100,300,Caf\xE9\n");
    // The Latin-1 byte is shown as U+FFFD in the title.
    EXPECT_EQ(FHistory->GetRec(QStringLiteral("ccccccccccc"))->Title, QStringLiteral("Caf\uFFFD"));
}

// The copy kept aside is a new file of the folder: a name already taken, by a file or by a link
// to anywhere, is passed over. A history that is a link (a dotfile kept elsewhere) stays one: the
// bytes it leads to are copied aside and the save writes through it, as every save does. A copy
// that cannot be made whole and new (its bytes unreadable, or a link at its name by the time it
// is made) is not kept, and the save is refused.
TEST_F(HistoryTest, TheCopyKeptAsideIsANewFileOfItsOwn)
{
    const QByteArray file("ccccccccccc,100,300,Caf\xE9\n");
    const QByteArray someoneElses("not ours");
    enum TSource : std::uint8_t
    {
        srFile,
        srLink,
        srLinkToUnreadable // a link to bytes whose reading fails
    };
    enum TTaken : std::uint8_t
    {
        tkFree,
        tkByAFile,
        tkByALinkToNowhere, // a dangling link out of the folder
        tkByALinkWhileCopying // the same, made while the bytes are read
    };
    const struct
    {
        const char *Name;
        TSource Source;
        TTaken Taken;
        const char *Aside; // null: nothing kept, the save refused
    } cases[] = {
        {"the name taken by a file", srFile, tkByAFile, "History.dat.unreadable-2"},
        {"the name taken by a link to nowhere", srFile, tkByALinkToNowhere,
         "History.dat.unreadable-2"},
        {"the history a link", srLink, tkFree, "History.dat.unreadable"},
        {"the history a link, the name taken by a link", srLink, tkByALinkToNowhere,
         "History.dat.unreadable-2"},
        // The process's own memory at address 0: it opens, and every read of it fails.
        {"the history a link to bytes that cannot be read", srLinkToUnreadable, tkFree, nullptr},
        // Last: it is not checked where the system refuses to hold an open.
        {"the history a link, the name taken by a link while its bytes are read", srLink,
         tkByALinkWhileCopying, nullptr},
    };
    const QString taken = FileName() + QStringLiteral(".unreadable");
    const QString nowhere = ElsewherePath(QStringLiteral("nowhere"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        FHistory.reset();
        // Clears History.dat* (copies and links included) and the log. QDir::System makes dangling
        // links appear in the list.
        const QStringList left =
            QDir(AppSupportDir)
                .entryList({QStringLiteral("History.dat*"), QStringLiteral("Error.log")},
                           QDir::AllEntries | QDir::System);
        for (const QString &name : left)
            ASSERT_TRUE(QFile::remove(SupportPath(name)));
        QFile::remove(nowhere);
        // Occupying the .unreadable name forces Save onto the next one, "-2".
        if (c.Taken == tkByAFile) {
            WriteFileBytes(taken, someoneElses);
        } else if (c.Taken == tkByALinkToNowhere) {
            ASSERT_TRUE(QFile::link(nowhere, taken));
        }
        QString target = FileName();
        if (c.Source == srLink) {
            target = WriteLinkedSupportFile(QStringLiteral("History.dat"), file);
        } else if (c.Source == srLinkToUnreadable) {
            target = QStringLiteral("/proc/self/mem");
            ASSERT_TRUE(QFile::link(target, FileName()));
        } else {
            WriteFileBytes(target, file);
        }
        Open();
        FHistory->Add(NewRec(QStringLiteral("aaaaaaaaaaa"), kEpochDay.addSecs(60)));
        // Built only for the race case. When Refused is not empty there are no permission events
        // and the test is skipped, which is why that case is listed last.
        std::optional<TOnOpen> race;
        if (c.Taken == tkByALinkWhileCopying) {
            // The dangling link appears while an open of the target is held, that is, while its
            // bytes are being read.
            race.emplace(target, [&] { EXPECT_TRUE(QFile::link(nowhere, taken)); });
            if (!race->Refused().isEmpty())
                GTEST_SKIP() << "no open can be held here: " << race->Refused().toStdString();
        }

        QString refused;
        try {
            FHistory->Save();
        } catch (const std::runtime_error &e) {
            refused = QString::fromUtf8(e.what());
        }
        // Ending the watcher before the checks releases any open it still holds.
        race.reset();
        const QString log = QString::fromUtf8(ReadSupportFile(QStringLiteral("Error.log")));
        // Refused cases: the exception names the file, no copy is logged, nothing is left at a
        // free name, and a linked history's target keeps its old bytes.
        if (c.Aside == nullptr) {
            EXPECT_TRUE(refused.startsWith(QStringLiteral("cannot keep %1 aside: ").arg(FileName())))
                << refused.toStdString();
            EXPECT_FALSE(log.contains(QStringLiteral("kept as"))) << log.toStdString();
            if (c.Taken == tkFree) {
                EXPECT_FALSE(QFileInfo::exists(taken) || QFileInfo(taken).isSymLink());
            }
            if (c.Source == srLink) {
                EXPECT_EQ(ReadFileBytes(target), file);
            }
        } else {
            // Kept cases: no exception, the copy is a regular file with the original bytes, the
            // log names it, and the new record was written through to the target.
            EXPECT_EQ(refused, QString());
            const QString aside = SupportPath(QString::fromLatin1(c.Aside));
            EXPECT_FALSE(QFileInfo(aside).isSymLink());
            EXPECT_EQ(ReadFileBytes(aside), file);
            EXPECT_TRUE(log.endsWith(QStringLiteral("; kept as %1\n").arg(aside))) << log.toStdString();
            EXPECT_TRUE(ReadFileBytes(target).contains("aaaaaaaaaaa,60,60,"));
        }
        // A history that was a link stays a link to the same target; otherwise it is no link.
        EXPECT_EQ(QFileInfo(FileName()).symLinkTarget(), c.Source != srFile ? target : QString());
        if (c.Taken == tkByAFile) {
            EXPECT_EQ(ReadFileBytes(taken), someoneElses);
        } else if (c.Taken != tkFree) {
            EXPECT_EQ(QFileInfo(taken).symLinkTarget(), nowhere);
        }
        // Nothing was ever written through a dangling link.
        EXPECT_FALSE(QFileInfo::exists(nowhere));
    }
}

TEST_F(HistoryTest, AFailedSaveSaysWhyAndLeavesTheFileWhole)
{
    // When RunWithOwnMounts returns false, the test makes no checks.
    if (!RunWithOwnMounts())
        return;
    const struct
    {
        TFailingFolder::TKind Kind;
        QByteArray File;
        const char *What;
        const char *Reason;
        bool Linked;
    } cases[] = {
        {TFailingFolder::Full, Records(1000), "cannot write %1: ", "No space left on device",
         false},
        {TFailingFolder::ReadOnly, Records(1000), "cannot write %1: ", "Read-only file system",
         false},
        // A file to keep aside first.
        {TFailingFolder::ReadOnly, "ccccccccccc,100,300,Caf\xE9\n",
         "cannot keep %1 aside: ", "Read-only file system", false},
        // A link to a file in a folder that can still be written: what could not be copied
        // aside is not replaced through the link either.
        {TFailingFolder::ReadOnly, "ccccccccccc,100,300,Caf\xE9\n",
         "cannot keep %1 aside: ", "Read-only file system", true},
        // The copy is begun and finds no room: no part of it is left.
        {TFailingFolder::Full, "ccccccccccc,100,300,Caf\xE9\n",
         "cannot keep %1 aside: ", "No space left on device", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QString::fromLatin1(c.What).arg(c.Reason).toStdString() +
                     (c.Linked ? " (linked)" : ""));
        // The history is loaded while the folder still works; Break is called only after Add.
        TFailingFolder folder(AppSupportDir, c.Kind);
        ASSERT_TRUE(folder.Mounted());
        if (c.Linked) {
            WriteLinkedSupportFile(QStringLiteral("History.dat"), c.File);
            Open();
        } else {
            Load(c.File);
        }
        // 900000 is later than every time in these files (at most 100000), so the record sorts
        // first.
        FHistory->Add(NewRec(QStringLiteral("aaaaaaaaaaa"), kEpochDay.addSecs(900000)));
        ASSERT_TRUE(folder.Break());

        try {
            FHistory->Save();
            ADD_FAILURE() << "the save did not fail";
        } catch (const std::runtime_error &e) {
            const QString failure = QString::fromUtf8(e.what());
            // The message starts with the failed step and the file name, and ends with the
            // system's reason.
            EXPECT_TRUE(failure.startsWith(QString::fromLatin1(c.What).arg(FileName())) &&
                        failure.endsWith(QLatin1String(c.Reason)))
                << failure.toStdString();
        }
        EXPECT_TRUE(FHistory->Dirty());
        // The file is unchanged and it is the only History.dat* entry, so no partly made copy
        // remains.
        EXPECT_EQ(Saved(), c.File);
        EXPECT_EQ(QDir(AppSupportDir).entryList({QStringLiteral("History.dat*")}, QDir::AllEntries),
                  QStringList{QStringLiteral("History.dat")});
        FHistory.reset(); // tries once more, before the folder goes
    }
}
