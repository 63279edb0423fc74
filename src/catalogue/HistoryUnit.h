#pragma once

// The history of loaded videos: the items of the main window's "History" list view are the
// store, newest first, each holding its record; "History.dat" keeps them between runs.

#include "CommonUnit.h"
#include "SharedTypes.h"

#include <QImage>
#include <QLocale>
#include <QString>

#include <cstdint>

#include "ListViewUnit.h"

class TListView;
class TListViewItem;

class THistory
{
public:
    // Binds the list view and loads the history file into it.
    explicit THistory(TListView *Listview);
    // Saves when dirty, then frees every record and empties the list view.
    virtual ~THistory();

    THistory(const THistory &) = delete;
    THistory &operator=(const THistory &) = delete;

    // Shows a record whose id is not listed yet and re-sorts; the history owns it from then on.
    // A record whose id the file cannot keep (a comma or a control character would split its
    // line) is freed and logged instead.
    void Add(PVideoRec Rec);
    // Writes the history file from the list. Throws std::runtime_error when it cannot.
    void Save();
    // The record of the first item with exactly this id, or null.
    PVideoRec GetRec(const QString &ID) const;
    QImage GetThumbnail(const QString &ID) const;
    // Sorts the list newest first and marks the history changed.
    void Sort();

    bool Dirty() const { return FDirty; }

    // The look of the "History" list's items: id, date and time, title, thumbnail and the mark
    // that opens the play-with menu, in the drawables the history fills.
    static TItemAppearance ItemAppearance();
    // What "Text5" shows: the date in the locale's short format, then the time to the second.
    static QString DateTimeText(const QDateTime &time, const QLocale &locale);
    const QString &FileName() const { return FHistoryFilename; }

    // The file's time numbers: the local wall-clock time counted as if it were UTC, in whole
    // seconds since 1970 (no zone conversion either way).
    static std::int64_t ToTimeNumber(const QDateTime &local);
    static QDateTime FromTimeNumber(std::int64_t seconds);

private:
    void Load();
    void AddItem(TListViewItem *Item, PVideoRec Rec);
    void ClearRec();
    TListViewItem *FindItem(const QString &ID) const;
    void SortItems();

    TListView *FListview;
    QString FHistoryFilename;
    bool FDirty = false;
    TReadFault FReadFault = rfNone; // the file was not read whole
};
