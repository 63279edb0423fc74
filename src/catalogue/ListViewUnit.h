#pragma once

// A list view whose items carry a video record and show it through named drawables (texts, an
// image, an accessory mark) laid out by an item appearance. Clicks report which drawable was
// hit, so a list can react to its accessory alone.

#include "SharedTypes.h"

#include <QAbstractListModel>
#include <QImage>
#include <QListView>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TListView;
class TListViewItem;
class TListViewItems;

enum class TDrawableKind : std::uint8_t
{
    dkText,
    dkImage,
    dkAccessory
};
using enum TDrawableKind;

// Where a drawable sits along one axis of the item: at its start, centred, or at its end.
enum class TAppearanceAlign : std::uint8_t
{
    Leading,
    Center,
    Trailing
};

// One named drawable of an item appearance. The offset is measured from the aligned edge
// inwards (from the right for Trailing, from the bottom for Trailing vertically).
struct TAppearanceObject
{
    QString Name{};
    TDrawableKind Kind = dkText;
    QSizeF Size{}; // a width of 0 stretches to the item's end less StretchInset
    QPointF PlaceOffset{};
    TAppearanceAlign Align = TAppearanceAlign::Leading;
    TAppearanceAlign VertAlign = TAppearanceAlign::Leading;
    Qt::Alignment TextAlign = Qt::AlignLeft | Qt::AlignTop;
    bool WordWrap = false;
    qreal StretchInset = 0;
    qreal FontScale = 1; // relative to the view's font
    // A single line wider than the drawable is drawn in a smaller font, down to two thirds of
    // its own size, before it is cut short.
    bool ShrinkToFit = false;
    bool Dimmed = false; // secondary text, drawn in the palette's placeholder colour
};
using TItemAppearance = std::vector<TAppearanceObject>;

// A drawable of one item, made from its appearance object when the item is made.
class TListItemDrawable
{
public:
    TListItemDrawable(TListViewItem *owner, int appearanceIndex);
    virtual ~TListItemDrawable() = default;
    TListItemDrawable(const TListItemDrawable &) = delete;
    TListItemDrawable &operator=(const TListItemDrawable &) = delete;

    const TAppearanceObject &Appearance() const;
    const QString &Name() const { return Appearance().Name; }
    TDrawableKind Kind() const { return Appearance().Kind; }
    TListViewItem *Owner() const { return FOwner; }

protected:
    void Changed();

private:
    TListViewItem *FOwner;
    int FAppearanceIndex;
};

class TListItemText : public TListItemDrawable
{
public:
    using TListItemDrawable::TListItemDrawable;
    const QString &Text() const { return FText; }
    void SetText(const QString &text);

private:
    QString FText;
};

// Shows a picture that belongs to someone else (the item's record): QImage shares its pixels,
// so the drawable keeps no copy of its own and a null image shows nothing.
class TListItemImage : public TListItemDrawable
{
public:
    using TListItemDrawable::TListItemDrawable;
    const QImage &Bitmap() const { return FBitmap; }
    void SetBitmap(const QImage &bitmap);

private:
    QImage FBitmap;
};

// The clickable mark at an item's end.
class TListItemAccessory : public TListItemDrawable
{
public:
    using TListItemDrawable::TListItemDrawable;
};

class TListViewItem
{
public:
    // The built-in appearance's drawables.
    static const QString TextName;
    static const QString DetailName;
    static const QString ImageName;
    static const QString AccessoryName;

    TListViewItem(TListViewItems *owner, int index);
    TListViewItem(const TListViewItem &) = delete;
    TListViewItem &operator=(const TListViewItem &) = delete;

    int Index() const { return FIndex; }
    // The record the item shows. Not owned: the list's owner frees it (the history, or the
    // main window for search results).
    PVideoRec TagObject() const { return FTagObject; }
    void SetTagObject(PVideoRec rec) { FTagObject = rec; }

    const std::vector<std::unique_ptr<TListItemDrawable>> &Objects() const { return FObjects; }
    TListItemDrawable *FindDrawable(const QString &name) const;
    template <class T> T *FindObjectT(const QString &name) const
    {
        return dynamic_cast<T *>(FindDrawable(name));
    }

    // Title, detail line and image of the built-in appearance; no-ops on other appearances.
    QString Text() const;
    void SetText(const QString &text);
    QString Detail() const;
    void SetDetail(const QString &text);
    QImage Bitmap() const;
    void SetBitmap(const QImage &bitmap);

private:
    friend class TListItemDrawable;
    friend class TListViewItems;

    TListViewItems *FOwner;
    int FIndex;
    PVideoRec FTagObject = nullptr;
    std::vector<std::unique_ptr<TListItemDrawable>> FObjects;
};

// The items of a list view, which are also the view's model.
class TListViewItems : public QAbstractListModel
{
    Q_OBJECT

public:
    // Negative when Left comes first, zero when equal, positive when Right comes first.
    using TComparer = std::function<int(const TListViewItem &Left, const TListViewItem &Right)>;

    explicit TListViewItems(TListView *view);
    ~TListViewItems() override;

    int Count() const { return int(FItems.size()); }
    TListViewItem *Item(int index) const;
    TListViewItem *operator[](int index) const { return Item(index); }

    TListViewItem *Add();
    void Delete(int index);
    void Clear();
    // Stable: items that compare equal keep their order.
    void Sort(const TComparer &comparer);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    friend class TListView;
    friend class TListItemDrawable;

    void Renumber(int from);
    void ItemChanged();
    void RebuildObjects(TListViewItem &item) const;

    TListView *FView;
    std::vector<std::unique_ptr<TListViewItem>> FItems;
};

class TListView : public QListView
{
    Q_OBJECT

public:
    explicit TListView(QWidget *parent = nullptr);
    ~TListView() override;

    TListViewItems *Items() const { return FItems.get(); }

    // Every item gets one drawable per appearance object, in paint order.
    const TItemAppearance &ItemAppearance() const { return FAppearance; }
    void SetItemAppearance(TItemAppearance appearance);
    // Image at the left with the title and a detail line beside it, accessory at the right.
    static TItemAppearance BuiltInAppearance(const QSizeF &imageSize);
    // The font in which a text drawable shows Text in a rectangle Width wide.
    static QFont TextFont(const QFont &viewFont, const TAppearanceObject &look, const QString &text,
                          qreal width);

    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int height);

    // Between the outermost BeginUpdate and its EndUpdate, changes are not shown; the view
    // redraws once at the end, keeping the selected item selected.
    void BeginUpdate();
    void EndUpdate();
    bool IsUpdating() const { return FUpdateCount > 0; }

    // The item's rectangle in viewport coordinates, and a drawable's rectangle inside it.
    QRect ItemRect(int index) const;
    QRectF DrawableRect(const TListItemDrawable &drawable, const QRectF &itemRect) const;
    // The topmost drawable of the item under a point given inside the item; null if none.
    TListItemDrawable *DrawableAt(int index, const QPointF &localPos) const;

Q_SIGNALS:
    // A click released on the item it was pressed on, with the position inside the item and
    // the drawable hit there (null when none).
    void ItemClickEx(int ItemIndex, const QPointF &LocalClickPos, TListItemDrawable *ItemObject);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    friend class TListViewItems;

    void ScheduleRepaint();
    void Forget(const TListViewItem *item);

    std::unique_ptr<TListViewItems> FItems;
    TItemAppearance FAppearance;
    int FItemHeight = 50;
    int FUpdateCount = 0;
    const TListViewItem *FSelectedBeforeUpdate = nullptr;
    int FPressedIndex = -1;
};
