/*
 * A list view whose items are drawn from one shared appearance. Each item holds one drawable per
 * appearance object, made by RebuildObjects and found by name, and each drawable reads its layout
 * back from the view through its index. TListViewItems is both the item store and the Qt model: it
 * announces inserts, removals, resets and sorts unless the view is between BeginUpdate and
 * EndUpdate, where a single model reset covers them all. The delegate paints every drawable at the
 * rectangle DrawableRect computes. A press and a release on the same row emit ItemClickEx with the
 * drawable found by DrawableAt.
 */
#include "ListViewUnit.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

// Free space between an item's edges and its drawables.
constexpr qreal kItemSpaceX = 2;
constexpr qreal kItemSpaceY = 3;

// Gives the start of a span of size inside an extent along one axis. Offset moves inwards from the
// aligned edge, and shifts a centred span right or down. Example: Trailing with start 2, extent
// 100, size 32 and offset 0 gives 70.
qreal Place(TAppearanceAlign align, qreal start, qreal extent, qreal size, qreal offset)
{
    switch (align) {
    case TAppearanceAlign::Center:
        return start + (extent - size) / 2 + offset;
    case TAppearanceAlign::Trailing:
        return start + extent - size - offset;
    case TAppearanceAlign::Leading:
        break;
    }
    return start + offset;
}

class TListViewDelegate : public QStyledItemDelegate
{
public:
    explicit TListViewDelegate(TListView *view) : QStyledItemDelegate(view), FView(view) {}

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Every row is ItemHeight tall and as wide as the row rectangle the view passes in; the
        // model index is not consulted.
        return QSize(option.rect.width(), FView->ItemHeight());
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const TListViewItem *item = FView->Items()->Item(index.row());
        if (item == nullptr)
            return;
        // The style draws only the row panel (background, selection, hover). With the text and
        // features cleared, it does not also draw the text that data() returns, which the text
        // drawables paint themselves.
        QStyleOptionViewItem opt = option;
        opt.features = QStyleOptionViewItem::None;
        opt.text.clear();
        QStyle *style = opt.widget != nullptr ? opt.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, opt.widget);

        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const bool selected = opt.state.testFlag(QStyle::State_Selected);
        const QPalette::ColorGroup group =
            opt.state.testFlag(QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        const QColor textColor =
            opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);

        // A separator line along the bottom edge of each row.
        painter->setPen(opt.palette.color(group, QPalette::Midlight));
        painter->drawLine(opt.rect.bottomLeft(), opt.rect.bottomRight());

        // Drawables paint in appearance order, so later ones lie on top; DrawableAt searches in
        // reverse to match this. An empty rectangle, such as a stretched width that came out as
        // zero, is skipped.
        for (const auto &object : item->Objects()) {
            const QRectF rect = FView->DrawableRect(*object, QRectF(opt.rect));
            if (rect.isEmpty())
                continue;
            switch (object->Kind()) {
            case dkText:
                PaintText(painter, opt, static_cast<const TListItemText &>(*object), rect,
                          textColor, group);
                break;
            case dkImage:
                PaintImage(painter, static_cast<const TListItemImage &>(*object).Bitmap(), rect);
                break;
            case dkAccessory:
                PaintAccessory(painter, rect, textColor);
                break;
            }
        }
        painter->restore();
    }

private:
    static void PaintText(QPainter *painter, const QStyleOptionViewItem &opt,
                          const TListItemText &text, const QRectF &rect, const QColor &textColor,
                          QPalette::ColorGroup group)
    {
        if (text.Text().isEmpty())
            return;
        const TAppearanceObject &look = text.Appearance();
        const QFont font = TListView::TextFont(opt.font, look, text.Text(), rect.width());
        painter->setFont(font);
        const bool selected = opt.state.testFlag(QStyle::State_Selected);
        // On a selected row, dimmed text takes the highlighted text colour like any other text.
        painter->setPen(look.Dimmed && !selected
                            ? opt.palette.color(group, QPalette::PlaceholderText)
                            : textColor);
        painter->save();
        // The clip keeps wrapped text that needs more lines than the height, and glyphs that
        // overhang, inside the drawable.
        painter->setClipRect(rect);
        if (look.WordWrap) {
            painter->drawText(rect, int(look.TextAlign) | Qt::TextWordWrap, text.Text());
        } else {
            // A single line is first shrunk by TextFont where ShrinkToFit allows, then cut short
            // with an ellipsis if it is still too wide.
            const QString shown =
                QFontMetricsF(font).elidedText(text.Text(), Qt::ElideRight, rect.width());
            painter->drawText(rect, int(look.TextAlign) | Qt::TextSingleLine, shown);
        }
        painter->restore();
    }

    static void PaintImage(QPainter *painter, const QImage &image, const QRectF &rect)
    {
        if (image.isNull())
            return;
        // Scaled to fit inside rect with its aspect ratio kept, then centred: a 120x90 image in a
        // 60x60 rect becomes 60x45, placed 7.5 below the top.
        QSizeF size = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
        const QRectF target(rect.x() + (rect.width() - size.width()) / 2,
                            rect.y() + (rect.height() - size.height()) / 2, size.width(),
                            size.height());
        painter->drawImage(target, image);
    }

    // A chevron pointing to the item's end.
    static void PaintAccessory(QPainter *painter, const QRectF &rect, const QColor &color)
    {
        const QPointF c = rect.center();
        QPainterPath path;
        // Three points spanning 6 across and 12 down around the centre form a ">" shape.
        path.moveTo(c.x() - 3, c.y() - 6);
        path.lineTo(c.x() + 3, c.y());
        path.lineTo(c.x() - 3, c.y() + 6);
        painter->setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawPath(path);
    }

    TListView *FView;
};

} // namespace

// --- drawables -----------------------------------------------------------

TListItemDrawable::TListItemDrawable(TListViewItem *owner, int appearanceIndex)
    : FOwner(owner), FAppearanceIndex(appearanceIndex)
{}

const TAppearanceObject &TListItemDrawable::Appearance() const
{
    // Resolved through the item, the items and the view on every call, so it reads the current
    // appearance; the index stays in range because SetItemAppearance rebuilds the drawables of
    // every item.
    return FOwner->FOwner->FView->ItemAppearance()[std::size_t(FAppearanceIndex)];
}

void TListItemDrawable::Changed()
{
    // Routed through the items, so a change made during an update does not repaint.
    FOwner->FOwner->ItemChanged();
}

void TListItemText::SetText(const QString &text)
{
    // Equal text is ignored, so setting the same title again does not schedule a repaint.
    if (FText == text)
        return;
    FText = text;
    Changed();
}

void TListItemImage::SetBitmap(const QImage &bitmap)
{
    // Images are not compared: every call reports a change.
    FBitmap = bitmap;
    Changed();
}

// --- item ----------------------------------------------------------------

const QString TListViewItem::TextName = QStringLiteral("Text");
const QString TListViewItem::DetailName = QStringLiteral("Detail");
const QString TListViewItem::ImageName = QStringLiteral("Image");
const QString TListViewItem::AccessoryName = QStringLiteral("Accessory");

TListViewItem::TListViewItem(TListViewItems *owner, int index) : FOwner(owner), FIndex(index) {}

// Returns the first drawable with that name in paint order; if the appearance repeats a name, the
// later ones are never found.
TListItemDrawable *TListViewItem::FindDrawable(const QString &name) const
{
    for (const auto &object : FObjects) {
        if (object->Name() == name)
            return object.get();
    }
    return nullptr;
}

QString TListViewItem::Text() const
{
    // FindObjectT also gives null when the drawable of that name is not a text, so a mismatched
    // appearance yields an empty string.
    const auto *text = FindObjectT<TListItemText>(TextName);
    return text != nullptr ? text->Text() : QString();
}

void TListViewItem::SetText(const QString &text)
{
    if (auto *object = FindObjectT<TListItemText>(TextName))
        object->SetText(text);
}

QString TListViewItem::Detail() const
{
    const auto *text = FindObjectT<TListItemText>(DetailName);
    return text != nullptr ? text->Text() : QString();
}

void TListViewItem::SetDetail(const QString &text)
{
    if (auto *object = FindObjectT<TListItemText>(DetailName))
        object->SetText(text);
}

QImage TListViewItem::Bitmap() const
{
    const auto *image = FindObjectT<TListItemImage>(ImageName);
    return image != nullptr ? image->Bitmap() : QImage();
}

void TListViewItem::SetBitmap(const QImage &bitmap)
{
    if (auto *object = FindObjectT<TListItemImage>(ImageName))
        object->SetBitmap(bitmap);
}

// --- items ---------------------------------------------------------------

// Owned by the view's unique_ptr, so no QObject parent.
TListViewItems::TListViewItems(TListView *view) : FView(view) {}

TListViewItems::~TListViewItems() = default;

TListViewItem *TListViewItems::Item(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return FItems[std::size_t(index)].get();
}

// The drawables are made before the row is announced, so data() and paint always meet a complete
// item. During an update no insert is announced; the reset in EndUpdate covers it.
TListViewItem *TListViewItems::Add()
{
    const int row = Count();
    auto item = std::make_unique<TListViewItem>(this, row);
    RebuildObjects(*item);
    const bool live = !FView->IsUpdating();
    if (live)
        beginInsertRows(QModelIndex(), row, row);
    FItems.push_back(std::move(item));
    if (live)
        endInsertRows();
    return FItems.back().get();
}

void TListViewItems::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    const bool live = !FView->IsUpdating();
    if (live)
        beginRemoveRows(QModelIndex(), index, index);
    // Clears the item remembered by BeginUpdate if it is this one, before the unique_ptr destroys
    // it.
    FView->Forget(FItems[std::size_t(index)].get());
    FItems.erase(FItems.begin() + index);
    // Rows after the removed one move up by one, so their FIndex must follow.
    Renumber(index);
    if (live)
        endRemoveRows();
}

void TListViewItems::Clear()
{
    if (FItems.empty())
        return;
    const bool live = !FView->IsUpdating();
    // Every row goes at once, so one reset replaces a removal per row.
    if (live)
        beginResetModel();
    for (const auto &item : FItems)
        FView->Forget(item.get());
    FItems.clear();
    if (live)
        endResetModel();
}

void TListViewItems::Sort(const TComparer &comparer)
{
    const bool live = !FView->IsUpdating();
    if (live)
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // stable_sort keeps equal items in their order; the comparer's sign is turned into the
    // less-than test it needs.
    std::stable_sort(FItems.begin(), FItems.end(),
                     [&comparer](const std::unique_ptr<TListViewItem> &left,
                                 const std::unique_ptr<TListViewItem> &right) {
                         return comparer(*left, *right) < 0;
                     });
    if (!live) {
        // Within an update there are no persistent indexes to move, because EndUpdate's reset
        // rebuilds the view's state.
        Renumber(0);
        return;
    }
    // Selection and current item follow their items to their new rows; the indexes still
    // carry the old rows, and FIndex the old positions until renumbered.
    std::vector<int> newRow(FItems.size());
    // Example: if rows 0, 1, 2 sort into the order 2, 0, 1, the item with FIndex 2 now sits at row
    // 0, so newRow becomes {1, 2, 0}.
    for (std::size_t row = 0; row < FItems.size(); ++row)
        newRow[std::size_t(FItems[row]->FIndex)] = int(row);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &old : before)
        after.append(index(newRow[std::size_t(old.row())], 0));
    changePersistentIndexList(before, after);
    Renumber(0);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int TListViewItems::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent has no child rows.
    return parent.isValid() ? 0 : Count();
}

QVariant TListViewItems::data(const QModelIndex &index, int role) const
{
    const TListViewItem *item = Item(index.row());
    if (item == nullptr || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return QVariant();
    // The first text in paint order names the item for keyboard search and screen readers.
    for (const auto &object : item->Objects()) {
        if (object->Kind() == dkText)
            return static_cast<const TListItemText &>(*object).Text();
    }
    return QVariant();
}

void TListViewItems::Renumber(int from)
{
    // Keeps FIndex equal to each item's position from from onwards; Index() and Sort depend on it.
    for (std::size_t row = std::size_t(from); row < FItems.size(); ++row)
        FItems[row]->FIndex = int(row);
}

void TListViewItems::ItemChanged()
{
    if (!FView->IsUpdating())
        FView->ScheduleRepaint();
}

void TListViewItems::RebuildObjects(TListViewItem &item) const
{
    // Clearing destroys the old drawables, so texts and images set before an appearance change are
    // gone and must be set again.
    item.FObjects.clear();
    const TItemAppearance &appearance = FView->ItemAppearance();
    item.FObjects.reserve(appearance.size());
    for (std::size_t i = 0; i < appearance.size(); ++i) {
        const int at = int(i);
        switch (appearance[i].Kind) {
        case dkText:
            item.FObjects.push_back(std::make_unique<TListItemText>(&item, at));
            break;
        case dkImage:
            item.FObjects.push_back(std::make_unique<TListItemImage>(&item, at));
            break;
        case dkAccessory:
            item.FObjects.push_back(std::make_unique<TListItemAccessory>(&item, at));
            break;
        }
    }
}

// --- view ----------------------------------------------------------------

TListView::TListView(QWidget *parent)
    : QListView(parent), FItems(std::make_unique<TListViewItems>(this))
{
    setModel(FItems.get());
    setItemDelegate(new TListViewDelegate(this));
    setUniformItemSizes(true);
    // One selected row at most, no editing, smooth pixel scrolling, and no horizontal bar because
    // rows always span the width.
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Adjust lays the rows out again when the view is resized, so sizeHint widths follow the
    // viewport.
    setResizeMode(QListView::Adjust);
    // Mouse tracking gives rows a hover state without a pressed button.
    setMouseTracking(true);
}

TListView::~TListView()
{
    // The model goes before the view's own teardown touches it.
    setModel(nullptr);
    FItems.reset();
}

void TListView::SetItemAppearance(TItemAppearance appearance)
{
    FAppearance = std::move(appearance);
    for (const auto &item : FItems->FItems)
        FItems->RebuildObjects(*item);
    ScheduleRepaint();
}

TItemAppearance TListView::BuiltInAppearance(const QSizeF &imageSize)
{
    // Text starts 8 past the image, the title on the first 22-pixel line and the detail on the
    // second. Both stretch and leave 32 for the accessory, which is centred vertically at the end.
    const qreal textLeft = imageSize.width() + 8;
    constexpr qreal accessoryWidth = 32;
    constexpr qreal lineHeight = 22;
    TItemAppearance appearance;
    appearance.push_back({.Name = TListViewItem::ImageName,
                          .Kind = dkImage,
                          .Size = imageSize,
                          .VertAlign = TAppearanceAlign::Center});
    appearance.push_back({.Name = TListViewItem::TextName,
                          .Kind = dkText,
                          .Size = QSizeF(0, lineHeight),
                          .PlaceOffset = QPointF(textLeft, 0),
                          .TextAlign = Qt::AlignLeft | Qt::AlignVCenter,
                          .StretchInset = accessoryWidth});
    appearance.push_back({.Name = TListViewItem::DetailName,
                          .Kind = dkText,
                          .Size = QSizeF(0, lineHeight),
                          .PlaceOffset = QPointF(textLeft, lineHeight),
                          .TextAlign = Qt::AlignLeft | Qt::AlignVCenter,
                          .StretchInset = accessoryWidth,
                          .FontScale = 0.85,
                          .Dimmed = true});
    appearance.push_back({.Name = TListViewItem::AccessoryName,
                          .Kind = dkAccessory,
                          .Size = QSizeF(accessoryWidth, 44),
                          .Align = TAppearanceAlign::Trailing,
                          .VertAlign = TAppearanceAlign::Center});
    return appearance;
}

namespace {

qreal FontSizeOf(const QFont &font)
{
    // A font sized in pixels reports a point size of -1, so its pixel size is used instead.
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
}

void ResizeFont(QFont &font, qreal size)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(size);
    else
        font.setPixelSize(std::max(1, qRound(size)));
}

} // namespace

QFont TListView::TextFont(const QFont &viewFont, const TAppearanceObject &look, const QString &text,
                          qreal width)
{
    QFont font = viewFont;
    // The scale applies first, so the shrink limit below is two thirds of the scaled size.
    if (look.FontScale != 1)
        ResizeFont(font, FontSizeOf(font) * look.FontScale);
    if (!look.ShrinkToFit || look.WordWrap || width <= 0)
        return font;
    // Shrinks in 5% steps down to two thirds: 12pt steps through 11.4, 10.83 and so on, and stops
    // at exactly 8. If the text is still too wide at that size, the painter elides it.
    const qreal smallest = FontSizeOf(font) * 2 / 3;
    while (QFontMetricsF(font).horizontalAdvance(text) > width && FontSizeOf(font) > smallest)
        ResizeFont(font, std::max(smallest, FontSizeOf(font) * 0.95));
    return font;
}

void TListView::SetItemHeight(int height)
{
    if (FItemHeight == height)
        return;
    FItemHeight = height;
    // A new layout asks sizeHint again, so the rows take the new height.
    doItemsLayout();
}

void TListView::BeginUpdate()
{
    // Only the outermost call acts; nested calls only count.
    if (FUpdateCount++ > 0)
        return;
    const QModelIndex current = currentIndex();
    // The current item is remembered by pointer, since rows may be added, removed or reordered
    // during the update.
    FSelectedBeforeUpdate = current.isValid() ? FItems->Item(current.row()) : nullptr;
    // A single reset spans the whole update; meanwhile Add, Delete, Clear and Sort skip their own
    // notifications.
    FItems->beginResetModel();
}

void TListView::EndUpdate()
{
    // An EndUpdate without a BeginUpdate is ignored.
    if (FUpdateCount == 0 || --FUpdateCount > 0)
        return;
    FItems->endResetModel();
    // The selected item may have moved; a removed one was forgotten.
    const TListViewItem *selected = FSelectedBeforeUpdate;
    FSelectedBeforeUpdate = nullptr;
    if (selected == nullptr)
        return;
    // The item is found by its address; its row now comes from Index, which Delete and Sort keep
    // current. If it is not found, no current item is set.
    for (const auto &item : FItems->FItems) {
        if (item.get() == selected) {
            setCurrentIndex(FItems->index(item->Index(), 0));
            break;
        }
    }
}

QRect TListView::ItemRect(int index) const
{
    return visualRect(FItems->index(index, 0));
}

QRectF TListView::DrawableRect(const TListItemDrawable &drawable, const QRectF &itemRect) const
{
    const TAppearanceObject &look = drawable.Appearance();
    // Example: with an item 300 wide the content is 296; a stretched title with offset 48 and
    // inset 32 gets width 216 at x 50.
    const QRectF content = itemRect.adjusted(kItemSpaceX, kItemSpaceY, -kItemSpaceX, -kItemSpaceY);
    qreal width = look.Size.width();
    if (width <= 0)
        width = std::max<qreal>(0, content.width() - look.PlaceOffset.x() - look.StretchInset);
    const qreal height = look.Size.height();
    return QRectF(
        Place(look.Align, content.x(), content.width(), width, look.PlaceOffset.x()),
        Place(look.VertAlign, content.y(), content.height(), height, look.PlaceOffset.y()), width,
        height);
}

TListItemDrawable *TListView::DrawableAt(int index, const QPointF &localPos) const
{
    const TListViewItem *item = FItems->Item(index);
    if (item == nullptr)
        return nullptr;
    // The hit test uses the item rectangle moved to the origin, matching localPos, which is
    // measured from the item's top-left; paint passes the real rectangle to the same DrawableRect.
    const QRectF itemRect(QPointF(0, 0), QSizeF(ItemRect(index).size()));
    const auto &objects = item->Objects();
    // Searched from the last drawable, which paints on top, so overlapping drawables resolve to
    // the one that is seen.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        if (DrawableRect(**it, itemRect).contains(localPos))
            return it->get();
    }
    return nullptr;
}

void TListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // The pressed row is kept, so the release can check that the click stayed on it; empty space
    // stores -1.
    FPressedIndex = index.isValid() ? index.row() : -1;
    QListView::mousePressEvent(event);
}

void TListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class runs first, so the selection is already updated when the signal is emitted.
    QListView::mouseReleaseEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const int pressed = FPressedIndex;
    FPressedIndex = -1;
    // Only a left click released on the row it was pressed on counts; a drag to another row or a
    // release on empty space emits nothing.
    if (event->button() != Qt::LeftButton || !index.isValid() || index.row() != pressed)
        return;
    const QPointF local = event->position() - QPointF(ItemRect(pressed).topLeft());
    Q_EMIT ItemClickEx(pressed, local, DrawableAt(pressed, local));
}

void TListView::Forget(const TListViewItem *item)
{
    // A later item may reuse the address of a removed one.
    if (FSelectedBeforeUpdate == item)
        FSelectedBeforeUpdate = nullptr;
}

void TListView::ScheduleRepaint()
{
    // Each drawable change marks the whole viewport for a later repaint instead of painting at
    // once.
    viewport()->update();
}
