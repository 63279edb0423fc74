// The history on a history file: loaded, saved, loaded and saved again. The list is newest
// first, the file has one line of four fields per record, every record loads back as it was
// saved, the second file is the first byte for byte, and loading logs nothing. Nothing is lost
// unseen: a file that was not read whole (no UTF-8 text, or lines that became no record) is
// kept aside at the first save, byte for byte, with one log line that names the copy; the file
// the program wrote is read whole.
//
// It runs in a time zone with daylight saving ("Europe/Berlin"): the file's times are wall-clock
// times, and those in the hour the clock skips or repeats must come back as they were written.

#include "CommonUnit.h"
#include "FuzzSupport.h"
#include "HistoryUnit.h"
#include "ListViewUnit.h"

#include <QFile>

#include <algorithm>
#include <memory>

namespace {

struct TRecord
{
    QString ID;
    QString Title;
    QDateTime DateTime;
    QDateTime HistoryDateTime;
};

// The wall-clock value to the millisecond, as the list sorts.
std::pair<qint64, int> WallClock(const QDateTime &Time)
{
    return {Time.date().toJulianDay(), Time.time().msecsSinceStartOfDay()};
}

QString Shown(const TRecord &Record)
{
    return Escaped(Record.ID) + QLatin1Char(' ') +
           Record.HistoryDateTime.toString(Qt::ISODateWithMs) + QLatin1Char(' ') +
           Record.DateTime.toString(Qt::ISODateWithMs) + QLatin1Char(' ') + Escaped(Record.Title);
}

bool SameRecord(const TRecord &A, const TRecord &B)
{
    return A.ID == B.ID && A.Title == B.Title && WallClock(A.DateTime) == WallClock(B.DateTime) &&
           WallClock(A.HistoryDateTime) == WallClock(B.HistoryDateTime) &&
           THistory::ToTimeNumber(A.DateTime) == THistory::ToTimeNumber(B.DateTime) &&
           THistory::ToTimeNumber(A.HistoryDateTime) == THistory::ToTimeNumber(B.HistoryDateTime);
}

// Loads the history file into a list view of its own, keeps what the list shows, saves it and
// gives the file written.
QByteArray LoadAndSave(std::vector<TRecord> &Records)
{
    TListView view;
    view.SetItemAppearance(THistory::ItemAppearance());
    auto history = std::make_unique<THistory>(&view);
    FUZZ_EXPECT(!history->Dirty(), QString());
    const TListViewItems *items = view.Items();
    for (int i = 0; i < items->Count(); ++i) {
        const PVideoRec rec = items->Item(i)->TagObject();
        FUZZ_EXPECT(rec != nullptr, QString::number(i));
        Records.push_back({rec->ID, rec->Title, rec->DateTime, rec->HistoryDateTime});
    }
    history->Save();
    return ReadWholeFile(history->FileName());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    StartFuzzing({.TimeZone = "Europe/Berlin", .App = TFuzzApp::Widgets, .SupportFolder = true});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    const QString errorLog = ErrorLogFile();
    const QString aside = SupportFile(QStringLiteral("History.dat.unreadable"));
    QFile::remove(errorLog);
    QFile::remove(aside);
    const QByteArray input = InputBytes(Data, Size);
    WriteWholeFile(SupportFile(QStringLiteral("History.dat")), input);

    std::vector<TRecord> loaded;
    const QByteArray saved = LoadAndSave(loaded);
    if (QFile::exists(aside)) {
        FUZZ_EXPECT(ReadWholeFile(aside) == input, Escaped(ReadWholeFile(aside)));
        const QByteArray log = ReadWholeFile(errorLog);
        FUZZ_EXPECT(log.count('\n') == 1 &&
                        log.endsWith((QStringLiteral("; kept as ") + aside + QLatin1Char('\n')).toUtf8()),
                    Escaped(log));
        QFile::remove(errorLog);
    } else {
        bool whole = false;
        const QStringList lines = SplitLines(FromUtf8File(input, &whole));
        const auto records = std::count_if(lines.begin(), lines.end(), [](const QString &line) {
            return !TrimBlanks(line).isEmpty();
        });
        FUZZ_EXPECT(whole && size_t(records) == loaded.size(),
                    QStringLiteral("%1 records of %2 lines, kept nowhere: ").arg(loaded.size()).arg(records) +
                        Escaped(input));
    }
    for (size_t i = 1; i < loaded.size(); ++i) {
        FUZZ_EXPECT(WallClock(loaded[i - 1].DateTime) >= WallClock(loaded[i].DateTime),
                    Shown(loaded[i - 1]) + QStringLiteral(" before ") + Shown(loaded[i]));
    }

    // The byte-order mark, then one line per record, each ended by a line feed.
    const QByteArray bom("\xEF\xBB\xBF");
    FUZZ_EXPECT(saved.startsWith(bom) && (saved.size() == bom.size() || saved.endsWith('\n')),
                Escaped(saved));
    QList<QByteArray> lines = saved.mid(bom.size()).split('\n');
    lines.removeLast();
    FUZZ_EXPECT(size_t(lines.size()) == loaded.size(),
                QStringLiteral("%1 lines for %2 records: ").arg(lines.size()).arg(loaded.size()) +
                    Escaped(saved));
    for (const QByteArray &line : lines)
        FUZZ_EXPECT(line.count(',') >= 3, Escaped(line));

    std::vector<TRecord> reloaded;
    const QByteArray resaved = LoadAndSave(reloaded);
    FUZZ_EXPECT(reloaded.size() == loaded.size(),
                QStringLiteral("%1 records, then %2").arg(loaded.size()).arg(reloaded.size()));
    for (size_t i = 0; i < loaded.size(); ++i) {
        FUZZ_EXPECT(SameRecord(loaded[i], reloaded[i]),
                    Shown(loaded[i]) + QStringLiteral("\nsaved and loaded as\n") +
                        Shown(reloaded[i]));
    }
    FUZZ_EXPECT(resaved == saved, Escaped(saved) + QStringLiteral("\nthen\n") + Escaped(resaved));
    FUZZ_EXPECT(!QFile::exists(aside + QStringLiteral("-2")), Escaped(saved));
    FUZZ_EXPECT(!QFile::exists(errorLog), Escaped(ReadWholeFile(errorLog)));
    return 0;
}
