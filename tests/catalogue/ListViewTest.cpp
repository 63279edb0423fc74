/*
 * Exercises TListView with the history item appearance. Each test gets a fresh view from SetUp and
 * adds items through AddRecord, which ties each item to a TVideoRec owned by the fixture. The
 * tests then check model signals, ordering, geometry, font fitting and click hit-testing. TearDown
 * destroys the view before the records, reversing the default member destruction order, under
 * which FRecords would go first while items still point at them. Geometry and click tests call
 * ShowView first, because item rectangles depend on the viewport's real size.
 */
#include "HistoryUnit.h"
#include "ListViewUnit.h"
#include "TestSupport.h"

#include <QFontMetricsF>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

class ListViewTest : public testing::Test
{
protected:
    // Every test starts from a 640 by 300 view with the history appearance, so each added item
    // carries the drawables Text1, Text2, Text5, Image4 and Accessory3.
    void SetUp() override
    {
        FView = std::make_unique<TListView>();
        FView->SetItemAppearance(THistory::ItemAppearance());
        FView->resize(640, 300);
    }

    void TearDown() override
    {
        // The view must go before the records: items hold raw pointers into FRecords.
        FView.reset();
        FRecords.clear();
    }

    // Adds an item showing a record whose DateTime is the given second of the epoch.
    TListViewItem *AddRecord(const QString &id, qint64 second)
    {
        auto rec = std::make_unique<TVideoRec>();
        rec->ID = id;
        rec->DateTime = QDateTime::fromSecsSinceEpoch(second, Qt::UTC);
        // Outside a BeginUpdate bracket each Add emits one rowsInserted, as
        // ChangesOutsideAnUpdateAreSignalledRowByRow checks.
        TListViewItem *item = FView->Items()->Add();
        // The tag is a raw pointer; the record itself is owned by FRecords once moved in below.
        item->SetTagObject(rec.get());
        item->FindObjectT<TListItemText>(QStringLiteral("Text1"))->SetText(id);
        FRecords.push_back(std::move(rec));
        return item;
    }

    // Reads IDs in model order through each item's tag record, so it shows the order left by Sort,
    // Delete and Clear.
    QStringList Ids() const
    {
        QStringList ids;
        for (int i = 0; i < FView->Items()->Count(); ++i)
            ids << FView->Items()->Item(i)->TagObject()->ID;
        return ids;
    }

    // Comparer for Sort: negative when left is newer, zero on equal times, positive otherwise.
    // Example: left at 90 s and right at 50 s give l = 90000 and r = 50000, so r < l returns -1
    // and left goes first.
    static int NewestFirst(const TListViewItem &left, const TListViewItem &right)
    {
        const qint64 l = left.TagObject()->DateTime.toMSecsSinceEpoch();
        const qint64 r = right.TagObject()->DateTime.toMSecsSinceEpoch();
        return r < l ? -1 : (r == l ? 0 : 1);
    }

    void ShowView()
    {
        FView->show();
        // ASSERT_TRUE in a void helper only returns from the helper on failure; the calling test
        // goes on running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FView.get()));
    }

    std::unique_ptr<TListView> FView;
    std::vector<std::unique_ptr<TVideoRec>> FRecords;
};

} // namespace

TEST_F(ListViewTest, ItemsGetTheNamedDrawablesOfTheAppearanceAndCarryTheirRecord)
{
    TListViewItem *item = AddRecord(QStringLiteral("abcdefghijk"), 100);

    // The history appearance gives each item exactly five drawables.
    ASSERT_EQ(item->Objects().size(), 5u);
    EXPECT_EQ(item->FindDrawable(QStringLiteral("Text5"))->Kind(), dkText);
    EXPECT_NE(item->FindObjectT<TListItemImage>(QStringLiteral("Image4")), nullptr);
    EXPECT_NE(item->FindObjectT<TListItemAccessory>(QStringLiteral("Accessory3")), nullptr);
    // A missing name, or a drawable of another kind, is not found.
    EXPECT_EQ(item->FindDrawable(QStringLiteral("Text3")), nullptr);
    EXPECT_EQ(item->FindObjectT<TListItemText>(QStringLiteral("Image4")), nullptr);
    // Names match case-sensitively, so "text1" does not find Text1.
    EXPECT_EQ(item->FindDrawable(QStringLiteral("text1")), nullptr);

    EXPECT_EQ(item->TagObject(), FRecords.front().get());
    EXPECT_EQ(item->FindObjectT<TListItemText>(QStringLiteral("Text1"))->Text(),
              QStringLiteral("abcdefghijk"));
    // The built-in title is absent here: the item-level text is a no-op.
    item->SetText(QStringLiteral("ignored"));
    EXPECT_EQ(item->Text(), QString());

    // The image shares the record's pixels instead of copying them.
    FRecords.front()->Thumbnail = QImage(120, 67, QImage::Format_RGB32);
    auto *image = item->FindObjectT<TListItemImage>(QStringLiteral("Image4"));
    image->SetBitmap(FRecords.front()->Thumbnail);
    EXPECT_EQ(image->Bitmap().constBits(), FRecords.front()->Thumbnail.constBits());
}

TEST_F(ListViewTest, BulkUpdateResetsTheViewOnceAndKeepsTheSelectedItem)
{
    AddRecord(QStringLiteral("old"), 10);
    TListViewItem *picked = AddRecord(QStringLiteral("picked"), 20);
    FView->setCurrentIndex(FView->Items()->index(picked->Index(), 0));

    QSignalSpy resets(FView->Items(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(FView->Items(), &QAbstractItemModel::rowsInserted);
    QSignalSpy layouts(FView->Items(), &QAbstractItemModel::layoutChanged);

    // Brackets nest: two BeginUpdate calls need two EndUpdate calls before the view reacts.
    FView->BeginUpdate();
    FView->BeginUpdate();
    for (int i = 0; i < 100; ++i)
        AddRecord(QStringLiteral("new%1").arg(i), 1000 + i);
    // Sorting inside the bracket emits no layoutChanged; its effect reaches the view only through
    // the single reset at the outer EndUpdate.
    FView->Items()->Sort(&NewestFirst);
    FView->EndUpdate();
    EXPECT_TRUE(FView->IsUpdating());
    EXPECT_EQ(resets.count(), 0);
    FView->EndUpdate();

    EXPECT_FALSE(FView->IsUpdating());
    // One modelReset stands in for the 100 rowsInserted and the layout change that would otherwise
    // fire.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(layouts.count(), 0);
    EXPECT_EQ(FView->model()->rowCount(), 102);
    // Newest first puts the 100 new records (1000 to 1099 s) ahead of picked (20 s) and old (10
    // s). Picked therefore lands at row 100, and the current index follows it there.
    EXPECT_EQ(picked->Index(), 100);
    EXPECT_EQ(FView->currentIndex().row(), 100);

    // An unbalanced EndUpdate changes nothing.
    FView->EndUpdate();
    EXPECT_EQ(resets.count(), 1);

    // A selected item removed inside the bracket leaves nothing selected.
    FView->BeginUpdate();
    FView->Items()->Clear();
    AddRecord(QStringLiteral("fresh"), 1);
    FView->EndUpdate();
    EXPECT_FALSE(FView->currentIndex().isValid());
}

TEST_F(ListViewTest, ChangesOutsideAnUpdateAreSignalledRowByRow)
{
    QSignalSpy inserts(FView->Items(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(FView->Items(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(FView->Items(), &QAbstractItemModel::modelReset);

    AddRecord(QStringLiteral("a"), 1);
    AddRecord(QStringLiteral("b"), 2);
    AddRecord(QStringLiteral("c"), 3);
    EXPECT_EQ(inserts.count(), 3);

    // Deleting row 1 emits one rowsRemoved and renumbers later items: c moves from index 2 to 1.
    FView->Items()->Delete(1);
    EXPECT_EQ(removes.count(), 1);
    EXPECT_EQ(Ids(), (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
    EXPECT_EQ(FView->Items()->Item(1)->Index(), 1);
    // Indices past the end or negative are ignored, leaving the count unchanged.
    FView->Items()->Delete(5);
    FView->Items()->Delete(-1);
    EXPECT_EQ(FView->Items()->Count(), 2);
    // Item returns null past the end.
    EXPECT_EQ(FView->Items()->Item(2), nullptr);

    FView->Items()->Clear();
    // Clear signals a single whole reset, not one removal per row.
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(FView->Items()->Count(), 0);
    EXPECT_EQ(FView->model()->rowCount(), 0);
}

TEST_F(ListViewTest, SortOrdersByTheComparerKeepsTiesAndMovesTheSelection)
{
    AddRecord(QStringLiteral("t1"), 50);
    AddRecord(QStringLiteral("oldest"), 10);
    AddRecord(QStringLiteral("t2"), 50);
    TListViewItem *newest = AddRecord(QStringLiteral("newest"), 90);
    AddRecord(QStringLiteral("t3"), 50);
    FView->setCurrentIndex(FView->Items()->index(newest->Index(), 0));

    // Ties keep their insertion order: t1, t2 and t3 all sit at 50 s and come out as added, so
    // Sort is stable.
    FView->Items()->Sort(&NewestFirst);

    EXPECT_EQ(Ids(),
              (QStringList{QStringLiteral("newest"), QStringLiteral("t1"), QStringLiteral("t2"),
                           QStringLiteral("t3"), QStringLiteral("oldest")}));
    for (int i = 0; i < FView->Items()->Count(); ++i)
        EXPECT_EQ(FView->Items()->Item(i)->Index(), i);
    // The current index follows the newest item from row 3 to row 0.
    EXPECT_EQ(FView->currentIndex().row(), 0);
    // The model's DisplayRole for a row yields the text set on that item's Text1.
    EXPECT_EQ(FView->model()->data(FView->model()->index(0, 0), Qt::DisplayRole).toString(),
              QStringLiteral("newest"));
}

TEST_F(ListViewTest, ItemsAre50HighAndDrawablesSitWhereTheAppearanceSays)
{
    AddRecord(QStringLiteral("a"), 1);
    AddRecord(QStringLiteral("b"), 2);
    ShowView();
    // ItemRect is in viewport coordinates; items stack with no gap, each as wide as the viewport.
    const QRect first = FView->ItemRect(0);
    EXPECT_EQ(first.height(), 50);
    EXPECT_EQ(first.width(), FView->viewport()->width());
    EXPECT_EQ(FView->ItemRect(1).top(), first.bottom() + 1);

    const TListViewItem *item = FView->Items()->Item(0);
    const QRectF local(0, 0, first.width(), 50);
    const qreal right = local.width() - 2; // the item's inner end
    struct TCase
    {
        const char *Name;
        QRectF Rect;
    };
    // Text5 sits directly below Text1: same left edge and width, with its top moved down by
    // Text1's 22-pixel height. Accessory3 is placed from the item's inner end rather than from the
    // left.
    const TCase cases[] = {
        {"Text1", QRectF(2 + 86, 3, 110, 22)},
        {"Text5", QRectF(2 + 86, 3 + 22, 110, 22)},
        {"Text2", QRectF(2 + 206, 3, 329, 44)},
        {"Image4", QRectF(2, 3, 78, 44)},
        {"Accessory3", QRectF(right - 16 - 64, 3, 64, 44)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        const TListItemDrawable *drawable = item->FindDrawable(QString::fromLatin1(c.Name));
        ASSERT_NE(drawable, nullptr);
        // With local starting at 0,0, DrawableRect gives each rectangle relative to the item's
        // top-left corner.
        EXPECT_EQ(FView->DrawableRect(*drawable, local), c.Rect);
    }
}

TEST_F(ListViewTest, TheHistoryDateColumnShowsTheTimeToTheSecondInEveryLocale)
{
    AddRecord(QStringLiteral("a"), 1);
    ShowView();
    const TListItemDrawable *date = FView->Items()->Item(0)->FindDrawable(QStringLiteral("Text5"));
    // The column width comes from a fixed 600-wide item, so it does not depend on the window size.
    const qreal width = FView->DrawableRect(*date, QRectF(0, 0, 600, 50)).width();
    const QDateTime at(QDate(2024, 12, 28), QTime(17, 30, 59));
    for (const QLocale &locale :
         {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates), QLocale(QLocale::German),
          QLocale(QLocale::Japanese, QLocale::Japan), QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        // The locales differ in digits, separators and script, and each formatted time must still
        // fit the column.
        const QString text = THistory::DateTimeText(at, locale);
        SCOPED_TRACE(text.toStdString());
        const QFont font = TListView::TextFont(FView->font(), date->Appearance(), text, width);
        EXPECT_LE(QFontMetricsF(font).horizontalAdvance(text), width);
        // The column's own size is 0.85 of the view font, so the floor is 0.85 × 2/3, about 0.567
        // of the view font.
        EXPECT_GE(font.pointSizeF(), FView->font().pointSizeF() * 0.85 * 2 / 3);
    }
    // A short text keeps the column's own size; one far too long stops at two thirds of it.
    const QFont own =
        TListView::TextFont(FView->font(), date->Appearance(), QStringLiteral("1"), width);
    EXPECT_DOUBLE_EQ(own.pointSizeF(), FView->font().pointSizeF() * 0.85);
    const QFont smallest =
        TListView::TextFont(FView->font(), date->Appearance(), QString(80, u'W'), width);
    // Eighty W's cannot fit, so the size stops at the floor instead of shrinking further.
    EXPECT_DOUBLE_EQ(smallest.pointSizeF(), own.pointSizeF() * 2 / 3);
}

TEST_F(ListViewTest, AClickTellsWhichDrawableWasHit)
{
    AddRecord(QStringLiteral("a"), 1);
    AddRecord(QStringLiteral("b"), 2);
    ShowView();
    QSignalSpy clicks(FView.get(), &TListView::ItemClickEx);
    const QRect second = FView->ItemRect(1);
    // The inner end of the item, as in the layout test; the accessory point is counted back from
    // it.
    const int right = second.width() - 2;

    struct TCase
    {
        const char *Where;
        QPoint Local;
        const char *Hit; // null: nothing hit
    };
    // Points are item-local. The gap point at x = 84 lies between Image4, which ends at 80, and
    // Text1, which starts at 88. The point at y = 1 lies above the 3-pixel top offset of every
    // drawable.
    const TCase cases[] = {
        {"thumbnail", QPoint(30, 25), "Image4"},
        {"id", QPoint(100, 10), "Text1"},
        {"date", QPoint(100, 35), "Text5"},
        {"title", QPoint(300, 25), "Text2"},
        {"accessory", QPoint(right - 40, 25), "Accessory3"},
        {"gap between image and texts", QPoint(84, 25), nullptr},
        {"top edge above the drawables", QPoint(100, 1), nullptr},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Where);
        clicks.clear();
        QTest::mouseClick(FView->viewport(), Qt::LeftButton, {}, second.topLeft() + c.Local);
        ASSERT_EQ(clicks.count(), 1);
        // The signal carries the item index, the item-local point, and the drawable hit or null.
        EXPECT_EQ(clicks[0][0].toInt(), 1);
        EXPECT_EQ(clicks[0][1].toPointF(), QPointF(c.Local));
        auto *hit = clicks[0][2].value<TListItemDrawable *>();
        if (c.Hit == nullptr)
            EXPECT_EQ(hit, nullptr);
        else
            EXPECT_EQ(hit, FView->Items()->Item(1)->FindDrawable(QString::fromLatin1(c.Hit)));
    }

    // Below the last item, with another button, or released elsewhere: no item click.
    clicks.clear();
    QTest::mouseClick(FView->viewport(), Qt::LeftButton, {}, QPoint(100, second.bottom() + 20));
    QTest::mouseClick(FView->viewport(), Qt::RightButton, {}, second.topLeft() + QPoint(30, 25));
    // The press lands on the first item and the release on the second, so neither item counts as
    // clicked.
    QTest::mousePress(FView->viewport(), Qt::LeftButton, {}, QPoint(30, 25));
    QTest::mouseRelease(FView->viewport(), Qt::LeftButton, {}, second.topLeft() + QPoint(30, 25));
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(ListViewTest, TheBuiltInAppearanceShowsTitleDetailImageAndMark)
{
    // Replaces the history appearance. With the built-in one, the item-level SetText, SetDetail
    // and SetBitmap take effect, unlike in the first test.
    FView->SetItemAppearance(TListView::BuiltInAppearance(QSizeF(79, 44)));
    TListViewItem *item = FView->Items()->Add();
    item->SetText(QStringLiteral("A title"));
    item->SetDetail(QStringLiteral("3 days ago  [4:01]  10 views"));
    const QImage thumbnail(80, 45, QImage::Format_RGB32);
    // The bitmap is 80 by 45, while the image drawable's box is 79 by 44, the size passed to
    // BuiltInAppearance.
    item->SetBitmap(thumbnail);
    EXPECT_EQ(item->Text(), QStringLiteral("A title"));
    EXPECT_EQ(item->Detail(), QStringLiteral("3 days ago  [4:01]  10 views"));
    EXPECT_EQ(item->Bitmap().size(), QSize(80, 45));

    ShowView();
    const QRectF local(0, 0, FView->ItemRect(0).width(), 50);
    const QRectF image = FView->DrawableRect(*item->FindDrawable(TListViewItem::ImageName), local);
    const QRectF title = FView->DrawableRect(*item->FindDrawable(TListViewItem::TextName), local);
    const QRectF detail =
        FView->DrawableRect(*item->FindDrawable(TListViewItem::DetailName), local);
    const QRectF mark =
        FView->DrawableRect(*item->FindDrawable(TListViewItem::AccessoryName), local);
    // The image box keeps the 2,3 offset of the history layout and takes the size given to
    // BuiltInAppearance.
    EXPECT_EQ(image, QRectF(2, 3, 79, 44));
    EXPECT_GT(title.left(), image.right());
    EXPECT_EQ(detail.left(), title.left());
    EXPECT_GE(detail.top(), title.bottom());
    EXPECT_EQ(mark.right(), local.width() - 2);
    EXPECT_LE(title.right(), mark.left());
    // DrawableAt takes an item index and an item-local point.
    EXPECT_EQ(FView->DrawableAt(0, mark.center()),
              item->FindDrawable(TListViewItem::AccessoryName));
}
