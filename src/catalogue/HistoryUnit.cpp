#include "HistoryUnit.h"

#include "CommonUnit.h"
#include "Globals.h"
#include "ListViewUnit.h"
#include "VideoInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

QString ErrorText(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

QString JoinDateTime(const QDateTime &time, const QLocale &locale, const QString &timeFormat)
{
    return locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(time.time(), timeFormat);
}

// The locale and its format are read once: they do not change while the program runs.
QString ShownDateTime(const QDateTime &time)
{
    static const QLocale locale = QLocale::system();
    static const QString timeFormat = LongTimeFormat(locale);
    return JoinDateTime(time, locale, timeFormat);
}

// The wall-clock time to the millisecond. Times are local wall-clock values throughout, so
// they compare as such, without the costly round trip through the time zone.
std::pair<qint64, int> WallClock(const PVideoRec rec)
{
    if (rec == nullptr || !rec->DateTime.isValid())
        return {std::numeric_limits<qint64>::min(), 0};
    return {rec->DateTime.date().toJulianDay(), rec->DateTime.time().msecsSinceStartOfDay()};
}

// Negative when Left comes first: newest first, to the millisecond.
int CompareNewestFirst(const TListViewItem &Left, const TListViewItem &Right)
{
    const auto l = WallClock(Left.TagObject());
    const auto r = WallClock(Right.TagObject());
    return r < l ? -1 : (r == l ? 0 : 1);
}

bool ReadTimeNumber(const QString &field, QDateTime &time)
{
    bool ok = false;
    const qlonglong seconds = field.toLongLong(&ok);
    if (!ok)
        return false;
    time = THistory::FromTimeNumber(seconds);
    return time.isValid();
}

// The id as one line of the log can hold it: control characters as \u escapes.
QString LoggedID(const QString &id)
{
    QString shown;
    for (const QChar c : id) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

// Whether an id stands whole as the first field of a line of the file: a comma would end the
// field and a line break the line. Other control characters go with them; no video id holds
// one.
bool IsStorableID(const QString &ID)
{
    return std::none_of(ID.cbegin(), ID.cend(), [](QChar c) {
        return c == QLatin1Char(',') || c.category() == QChar::Other_Control;
    });
}

} // namespace

std::int64_t THistory::ToTimeNumber(const QDateTime &local)
{
    // Integer division drops the fraction toward zero, also before 1970.
    return QDateTime(local.date(), local.time(), QTimeZone::utc()).toMSecsSinceEpoch() / 1000;
}

QDateTime THistory::FromTimeNumber(std::int64_t seconds)
{
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    if (!utc.isValid())
        return QDateTime();
    const QDateTime local(utc.date(), utc.time());
    if (local.isValid())
        return local;
    // A wall-clock time that the local clock skips (a daylight-saving gap) is no local time:
    // it keeps its wall-clock value at the offset the clock had a day before, so that it still
    // shows, sorts and is written back as it was.
    const int offset = QDateTime::fromSecsSinceEpoch(seconds - 86400).offsetFromUtc();
    return QDateTime(utc.date(), utc.time(), QTimeZone(offset));
}

QString THistory::DateTimeText(const QDateTime &time, const QLocale &locale)
{
    return JoinDateTime(time, locale, LongTimeFormat(locale));
}

TItemAppearance THistory::ItemAppearance()
{
    const auto text = [](const char *name, QSizeF size, QPointF offset, bool wrap) {
        return TAppearanceObject{.Name = QString::fromLatin1(name), .Kind = dkText, .Size = size,
                                 .PlaceOffset = offset, .WordWrap = wrap};
    };
    TItemAppearance appearance = {
        text("Text1", QSizeF(110, 22), QPointF(86, 0), false),
        text("Text5", QSizeF(110, 22), QPointF(86, 22), false),
        text("Text2", QSizeF(329, 44), QPointF(206, 0), true),
        {.Name = QStringLiteral("Image4"), .Kind = dkImage, .Size = QSizeF(78, 44), .VertAlign = TAppearanceAlign::Center},
        {.Name = QStringLiteral("Accessory3"),
         .Kind = dkAccessory,
         .Size = QSizeF(64, 44),
         .PlaceOffset = QPointF(16, 0),
         .Align = TAppearanceAlign::Trailing,
         .VertAlign = TAppearanceAlign::Center},
    };
    // The date with the time to the second fits the column in every locale's format.
    appearance[1].FontScale = 0.85;
    appearance[1].ShrinkToFit = true;
    return appearance;
}

THistory::THistory(TListView *Listview)
    : FListview(Listview), FHistoryFilename(AppSupportDir + QStringLiteral("/History.dat"))
{
    Load();
}

THistory::~THistory()
{
    try {
        if (FDirty)
            Save();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("THistory.Destroy"), ErrorText(e));
    }
    ClearRec();
    if (FListview)
        FListview->Items()->Clear();
}

void THistory::Load()
{
    // Loading reports nothing: whatever cannot be read is passed over, and the file is kept
    // aside at the first save.
    if (!QFileInfo::exists(FHistoryFilename))
        return;
    QFile file(FHistoryFilename);
    if (!file.open(QIODevice::ReadOnly)) {
        FReadFault = rfUnreadable;
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        FReadFault = rfUnreadable;
        return;
    }
    bool whole = true;
    const QStringList lines = SplitLines(FromUtf8File(bytes, &whole));
    if (!whole)
        FReadFault = rfNotUtf8;
    const auto drop = [this] {
        if (FReadFault == rfNone)
            FReadFault = rfLinesDropped;
    };

    FListview->BeginUpdate();
    for (const QString &raw : lines) {
        const QString line = TrimBlanks(raw);
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() < 4) {
            drop();
            continue;
        }
        auto rec = std::make_unique<TVideoRec>();
        if (!ReadTimeNumber(fields[2], rec->DateTime) ||
            !ReadTimeNumber(fields[1], rec->HistoryDateTime)) {
            drop();
            continue;
        }
        rec->ID = fields[0];
        rec->Title = line.section(QLatin1Char(','), 3);
        try {
            rec->Thumbnail = LoadThumbnailFile(rec->ID);
        } catch (const std::exception &) {
            rec->Thumbnail = QImage(); // an undecodable cache file: no thumbnail
        }
        AddItem(FListview->Items()->Add(), rec.release());
    }
    SortItems();
    FListview->EndUpdate();
    FDirty = false;
}

void THistory::AddItem(TListViewItem *Item, PVideoRec Rec)
{
    try {
        Item->SetTagObject(Rec);
        if (auto *text = Item->FindObjectT<TListItemText>(QStringLiteral("Text1")))
            text->SetText(Rec->ID);
        if (auto *text = Item->FindObjectT<TListItemText>(QStringLiteral("Text5")))
            text->SetText(ShownDateTime(Rec->DateTime));
        if (auto *text = Item->FindObjectT<TListItemText>(QStringLiteral("Text2")))
            text->SetText(Rec->Title);
        if (auto *image = Item->FindObjectT<TListItemImage>(QStringLiteral("Image4")))
            image->SetBitmap(Rec->Thumbnail);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("THistory.AddItem"), ErrorText(e));
    }
}

void THistory::Add(PVideoRec Rec)
{
    // Written as it stands, such an id would split its line or forge a line of its own.
    if (!IsStorableID(Rec->ID)) {
        LogError(QStringLiteral("THistory.Add"),
                 QStringLiteral("the id \"%1\" holds a comma or a control character: not kept")
                     .arg(LoggedID(Rec->ID)));
        delete Rec;
        return;
    }
    FListview->BeginUpdate();
    try {
        TListViewItem *item = FindItem(Rec->ID);
        if (item == nullptr)
            item = FListview->Items()->Add();
        // The history owns what its items hold: a record replaced here would otherwise leak.
        const PVideoRec previous = item->TagObject();
        AddItem(item, Rec);
        if (previous != nullptr && previous != Rec)
            delete previous;
        Sort();
    } catch (...) {
        FListview->EndUpdate();
        throw;
    }
    FListview->EndUpdate();
}

void THistory::SortItems()
{
    FListview->Items()->Sort(CompareNewestFirst);
}

void THistory::Sort()
{
    SortItems();
    FDirty = true;
}

TListViewItem *THistory::FindItem(const QString &ID) const
{
    try {
        const TListViewItems *items = FListview->Items();
        if (ID.isEmpty() || items->Count() == 0)
            return nullptr;
        for (int i = 0; i < items->Count(); ++i) {
            TListViewItem *item = items->Item(i);
            if (item->TagObject() != nullptr && item->TagObject()->ID == ID)
                return item;
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("THistory.FindItem"), ErrorText(e));
    }
    return nullptr;
}

PVideoRec THistory::GetRec(const QString &ID) const
{
    const TListViewItem *item = FindItem(ID);
    return item ? item->TagObject() : nullptr;
}

QImage THistory::GetThumbnail(const QString &ID) const
{
    const PVideoRec rec = GetRec(ID);
    return rec ? rec->Thumbnail : QImage();
}

void THistory::Save()
{
    QString text;
    const TListViewItems *items = FListview->Items();
    for (int i = 0; i < items->Count(); ++i) {
        const PVideoRec rec = items->Item(i)->TagObject();
        if (rec == nullptr)
            continue;
        // One line per video: a line break inside a title would split it in two.
        const QString title = OneLine(rec->Title);
        text += rec->ID + QLatin1Char(',') + QString::number(ToTimeNumber(rec->HistoryDateTime)) +
                QLatin1Char(',') + QString::number(ToTimeNumber(rec->DateTime)) + QLatin1Char(',') +
                title + QLatin1Char('\n');
    }

    // The history we could not read whole is not lost to a shorter list: keep it aside.
    KeepAsideBeforeSave(QStringLiteral("THistory.Save"), FHistoryFilename, FReadFault);
    const QString failure = SaveWholeFile(FHistoryFilename, Utf8FileBytes(text));
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
    FDirty = false;
}

void THistory::ClearRec()
{
    try {
        TListViewItems *items = FListview->Items();
        for (int i = 0; i < items->Count(); ++i) {
            TListViewItem *item = items->Item(i);
            delete item->TagObject();
            item->SetTagObject(nullptr);
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("THistory.ClearRec"), ErrorText(e));
    }
}
