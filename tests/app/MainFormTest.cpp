/*
 * Checks the main window that TMainForm builds: its fixed size, the six tabs under their pages,
 * the four player panels' layout, colours, buttons and images, the other pages' widgets, the list
 * items' drawables, the overlay's click reporting, the popup menu and the image list. It also
 * checks that neither the image plugins nor libcurl are mapped into the process. The fixture gives
 * each test a new window that has been shown and exposed, and destroys it in TearDown. Tests reach
 * widgets through the form's public members, or through PanelComponent with a base name and a
 * player number from 1 to 4. Geometry is compared in the coordinates of a chosen ancestor through
 * RectIn, and pixel colours are read from a grab of a page.
 */
#include "CommonUnit.h"
#include "MainFormUnit.h"
#include "TestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>
#include <memory>

namespace {

class MainFormTest : public testing::Test
{
protected:
    // A new window for every test, so a test that resizes or rearranges widgets cannot affect the
    // next one.
    void SetUp() override
    {
        FForm = std::make_unique<TMainForm>();
        FForm->show();
        // Layout and sizes are only final once the window is exposed. A fatal failure here stops
        // gtest from running the test body, so no geometry check runs on a window that was never
        // laid out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    }

    // The map's web view goes before the application object.
    void TearDown() override { FForm.reset(); }

    // Looks up a descendant of the form by object name and type. The result is null when nothing
    // matches, which tests use to check that a name exists.
    template <class T> T *Find(const QString &name) const { return FForm->findChild<T *>(name); }

    // The geometry of a widget in the coordinates of another one.
    static QRect RectIn(const QWidget *widget, const QWidget *ancestor)
    {
        // mapTo gives the widget's top-left corner in the ancestor's coordinates, and the size is
        // unchanged. A widget at (4, 4) inside a page at (0, 0) therefore gives QRect(4, 4, w, h)
        // for that page.
        return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
    }

    // The position of the button's icon in the black image list. The image-list test shows that
    // IndexOf returns -1 for an icon the list does not hold.
    int ImageOf(const QAbstractButton *button) const
    {
        return FForm->ImageListBlack->IndexOf(button->icon());
    }

    std::unique_ptr<TMainForm> FForm;
};

} // namespace

// Size, minimum and maximum are all 630 x 406, so the user cannot resize the window. There is no
// maximize button either, while minimize and the system menu remain.
TEST_F(MainFormTest, TheWindowHasItsCaptionAndAFixedClientSize)
{
    EXPECT_EQ(FForm->objectName(), QStringLiteral("MainForm"));
    EXPECT_EQ(FForm->windowTitle(), QStringLiteral("Youtube Ctrl"));
    EXPECT_EQ(FForm->size(), QSize(630, 406));
    EXPECT_EQ(FForm->minimumSize(), QSize(630, 406));
    EXPECT_EQ(FForm->maximumSize(), QSize(630, 406));
    EXPECT_FALSE(FForm->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(FForm->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(FForm->windowFlags().testFlag(Qt::WindowSystemMenuHint));
    // The tab control fills the whole client area, with no margin.
    EXPECT_EQ(RectIn(FForm->TabControl1, FForm.get()), QRect(0, 0, 630, 406));
}

TEST_F(MainFormTest, SixTabsLieBelowTheirPagesAndTheFirstCanBeWidened)
{
    TTabControl *tabs = FForm->TabControl1;
    EXPECT_EQ(tabs->tabPosition(), QTabWidget::South);
    EXPECT_EQ(tabs->currentWidget(), FForm->TabItem1);
    // The pages in tab-index order, with their captions. The Map page is second even though its
    // member is TabItem6.
    const std::pair<QWidget *, const char *> order[] = {
        {FForm->TabItem1, "Video Control"}, {FForm->TabItem6, "Map"}, {FForm->TabItem2, "History"},
        {FForm->TabItem3, "Search"},        {FForm->TabItem4, "Log"}, {FForm->TabItem5, "Settings"},
    };
    ASSERT_EQ(tabs->count(), 6);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tabs->widget(i), order[i].first);
        EXPECT_EQ(tabs->tabText(i), QString::fromLatin1(order[i].second));
        // Every tab starts at 96 x 32.
        EXPECT_EQ(tabs->tabBar()->tabRect(i).size(), QSize(96, 32));
    }
    const QRect page = RectIn(FForm->TabItem1, FForm.get());
    // The page is the window's 406 rows less the 32-row tab bar, which is 374.
    EXPECT_EQ(page, QRect(0, 0, 630, 374));
    // With tabs at South, the tab bar starts at or below the page's last row.
    EXPECT_GE(RectIn(tabs->tabBar(), FForm.get()).top(), page.bottom());

    // Only the first tab's width changes; the five others stay at 96.
    tabs->SetTabWidth(0, 128);
    EXPECT_EQ(tabs->TabWidth(0), 128);
    EXPECT_EQ(tabs->tabBar()->tabRect(0).size(), QSize(128, 32));
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(tabs->tabBar()->tabRect(i).width(), 96);
}

namespace {

// Counts the paint events of the widgets it watches.
class TPaintCounter : public QObject
{
public:
    // Every widget in the list reports its events to this counter. Nothing else is done with them.
    explicit TPaintCounter(std::initializer_list<QWidget *> widgets)
    {
        for (QWidget *widget : widgets)
            widget->installEventFilter(this);
    }
    // QHash::value returns 0 for a widget that has not painted since the last Clear.
    int Count(const QObject *widget) const { return FCounts.value(widget); }
    void Clear() { FCounts.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++FCounts[watched];
        // Returning false lets the event through, so each watched widget still paints as usual.
        return false;
    }

private:
    QHash<const QObject *, int> FCounts;
};

} // namespace

// A player's new title or volume lays out and repaints its own panel, not the whole window (the
// tab control used to place its pages again at every such change and repaint itself whole);
// a wider tab, a hidden tab bar and a wider corner widget still move what they move.
TEST_F(MainFormTest, AChangeInAPanelRepaintsThatPanelAlone)
{
    // Player 1's title label and gauge are the widgets that change. Player 2's header and the tab
    // bar must not repaint because of them.
    auto *title = FForm->PanelComponent<QLabel>(QStringLiteral("VideoTitle"), 1);
    auto *gauge = FForm->PanelComponent<QFrame>(QStringLiteral("GaugeState"), 1);
    auto *otherHeader = FForm->PanelComponent<QLabel>(QStringLiteral("LabelPlayer"), 2);
    QTabBar *tabBar = FForm->TabControl1->tabBar();
    // Lets the paints of the window's first showing go by before counting starts, so the counts
    // only reflect the changes below.
    QTest::qWait(50);
    TPaintCounter paints{title, gauge, otherHeader, tabBar};

    title->setText(QStringLiteral("A title long enough to change the label's size hint"));
    gauge->setFixedHeight(10);
    // Waits up to 5000 ms until both changed widgets have painted at least once.
    ASSERT_TRUE(
        PumpUntil([&] { return paints.Count(title) > 0 && paints.Count(gauge) > 0; }, 5000));
    // Gives any stray repaint caused by the change time to arrive before the zero counts are
    // checked.
    QTest::qWait(50);
    EXPECT_EQ(gauge->height(), 10);
    EXPECT_EQ(paints.Count(otherHeader), 0);
    EXPECT_EQ(paints.Count(tabBar), 0);

    // What does move the tab bar or the pages still does.
    paints.Clear();
    FForm->TabControl1->SetTabWidth(0, 128);
    // One tab of 128 plus five of 96 makes the bar 608 wide.
    EXPECT_TRUE(PumpUntil([&] { return tabBar->width() == 128 + 5 * 96; }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return paints.Count(tabBar) > 0; }, 5000));
    tabBar->hide();
    // With the tab bar hidden, the pages take the full 406 rows; showing it again brings them back
    // to 374.
    EXPECT_TRUE(PumpUntil([&] { return FForm->TabItem1->height() == 406; }, 5000));
    tabBar->show();
    EXPECT_TRUE(PumpUntil([&] { return FForm->TabItem1->height() == 374; }, 5000));
    EXPECT_EQ(tabBar->width(), 128 + 5 * 96);
    // The corner label grows with its longer text, so a change in the corner widget's size still
    // reaches the layout.
    auto *corner = new QLabel(QStringLiteral("x"));
    FForm->TabControl1->setCornerWidget(corner, Qt::BottomRightCorner);
    corner->show();
    const int narrow = corner->width();
    corner->setText(QStringLiteral("a much wider corner text"));
    EXPECT_TRUE(PumpUntil([&] { return corner->width() > narrow; }, 5000));
}

TEST_F(MainFormTest, TheFourPlayerPanelsKeepEqualQuarters)
{
    const QSize quarter(307, 179); // half the page, less 2 around the cell and 2 around the card
    // Each quarter starts at half of 630 or 374, that is 315 or 187, plus the 4 of margins, giving
    // 319 and 191. Its size is 315 - 8 = 307 by 187 - 8 = 179.
    const QPoint corners[] = {{4, 4}, {319, 4}, {4, 191}, {319, 191}};
    for (int player = 1; player <= 4; ++player) {
        SCOPED_TRACE(player);
        auto *card = FForm->PanelComponent<QFrame>(QStringLiteral("Card"), player);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(RectIn(card, FForm->TabItem1), QRect(corners[player - 1], quarter));
        auto *header = FForm->PanelComponent<QLabel>(QStringLiteral("LabelPlayer"), player);
        EXPECT_EQ(header->text(), QStringLiteral("Player %1").arg(player));
        EXPECT_TRUE(header->font().bold());
        // The header, button row and title strip of every panel are each 32 rows high.
        EXPECT_EQ(FForm->PanelComponent<QWidget>(QStringLiteral("Header"), player)->height(), 32);
        EXPECT_EQ(FForm->PanelComponent<QWidget>(QStringLiteral("ButtonRow"), player)->height(),
                  32);
        EXPECT_EQ(FForm->PanelComponent<QWidget>(QStringLiteral("TitleStrip"), player)->height(),
                  32);
    }
}

TEST_F(MainFormTest, APanelIsAWhiteCardWithAColouredHeaderAndAFramedGauge)
{
    // One grab of the page serves all four players. Each expected colour is read at a point inside
    // a named component, mapped into page coordinates.
    const QImage page = FForm->TabItem1->grab().toImage();
    for (int player = 1; player <= 4; ++player) {
        SCOPED_TRACE(player);
        const auto at = [&](const QString &name, QPoint offset) {
            const auto *widget = FForm->PanelComponent<QWidget>(name, player);
            return page.pixelColor(widget->mapTo(FForm->TabItem1, offset));
        };
        const QString card = QStringLiteral("Card");
        const QString header = QStringLiteral("Header");
        const QString frame = QStringLiteral("FrameState");
        // Name is a reference to the QStrings above, which live as long as the cases array that
        // uses them.
        const struct
        {
            const QString &Name;
            QPoint Offset;
            const char *Colour;
        } cases[] = {
            {card, {0, 0}, "lightgray"},
            {card, {0, 100}, "lightgray"},
            {card, {2, 100}, "white"},
            {header, {1, 1}, "mediumaquamarine"},
            {header, {200, 30}, "mediumaquamarine"},
            {frame, {0, 0}, "darkgray"},
            {frame, {7, 23}, "darkgray"},
            {frame, {1, 1}, "white"},
        };
        // The card's edge is light grey and its inside, 2 in, is white. The header is filled at
        // both corners tested. The gauge frame has a dark grey border and a white inside.
        for (const auto &c : cases) {
            SCOPED_TRACE(c.Colour);
            // QColor::fromString accepts SVG colour names such as "mediumaquamarine".
            EXPECT_EQ(at(c.Name, c.Offset), QColor::fromString(QLatin1String(c.Colour)));
        }
        const auto *label = FForm->PanelComponent<QLabel>(QStringLiteral("LabelPlayer"), player);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        // The label paints only white text. The colour behind it comes from the Header widget,
        // since the label does not fill its own background.
        EXPECT_FALSE(label->autoFillBackground());
    }
}

TEST_F(MainFormTest, PanelButtonsHaveTheirSizeHintAndImage)
{
    // Base is the name before the "_<player>" suffix. Image is an index into the black image list.
    // Toggle tells whether the button is checkable.
    struct TCase
    {
        const char *Base;
        const char *Hint;
        int Image;
        bool Toggle;
    };
    const TCase cases[] = {
        {"BtnPlay", "Play", 1, false},
        {"BtnPause", "Pause", 2, false},
        {"BtnStop", "Reset", 3, false},
        {"BtnVolumeDown", "Volume Down", 4, false},
        {"BtnVolumeUp", "Volume Up", 5, false},
        {"BtnMute", "Mute", 10, true},
        {"BtnVideoLoad", "Load Video", 8, false},
    };
    for (int player = 1; player <= 4; ++player) {
        for (const TCase &c : cases) {
            // The trace reads like the form's member names, for example "BtnMute_3".
            SCOPED_TRACE(
                QStringLiteral("%1_%2").arg(QString::fromLatin1(c.Base)).arg(player).toStdString());
            auto *button = FForm->PanelComponent<QToolButton>(QString::fromLatin1(c.Base), player);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->size(), QSize(24, 24));
            EXPECT_EQ(button->toolTip(), QString::fromLatin1(c.Hint));
            EXPECT_EQ(ImageOf(button), c.Image);
            EXPECT_EQ(button->isCheckable(), c.Toggle);
        }
    }
    // The gaps of the row: 8 before play, 24 before volume down.
    auto *row = FForm->ButtonRow_1;
    // In the 32-row button row, a 24-row button at y 4 leaves 4 above and 4 below.
    EXPECT_EQ(RectIn(FForm->BtnPlay_1, row), QRect(8, 4, 24, 24));
    // right() is the last column of the stop button, so right() + 1 is the first free column. The
    // volume-down button starts 24 after that.
    EXPECT_EQ(RectIn(FForm->BtnVolumeDown_1, row).left(),
              RectIn(FForm->BtnStop_1, row).right() + 1 + 24);
}

TEST_F(MainFormTest, PanelGaugeThumbnailBoxesAndTitleAreLaidOut)
{
    for (int player = 1; player <= 4; ++player) {
        SCOPED_TRACE(player);
        auto *frame = FForm->PanelComponent<QFrame>(QStringLiteral("FrameState"), player);
        auto *gauge = FForm->PanelComponent<QFrame>(QStringLiteral("GaugeState"), player);
        ASSERT_NE(frame, nullptr);
        ASSERT_NE(gauge, nullptr);
        // A 1-pixel border leaves a 6 x 22 inside for the gauge.
        EXPECT_EQ(frame->size(), QSize(8, 24));
        EXPECT_EQ(frame->contentsRect(), QRect(1, 1, 6, 22)); // what the gauge may fill
        // At the right end of the row, 8 in, centred in a slot 24 wide.
        const QWidget *row = FForm->PanelComponent<QWidget>(QStringLiteral("ButtonRow"), player);
        // The slot ends 8 from the row's right edge and is 24 wide. The 8-wide frame centred in it
        // starts 8 into the slot, at width - 32 + 8, which is width - 8 - 16.
        EXPECT_EQ(RectIn(frame, row), QRect(row->width() - 8 - 16, 4, 8, 24));
        EXPECT_EQ(gauge->size(), QSize(6, 12));
        // A 12-row gauge on the bottom of a 22-row inside, starting at 1, has its top at 1 + 22 -
        // 12 = 11.
        EXPECT_EQ(RectIn(gauge, frame), QRect(1, 11, 6, 12)); // bottom of the frame, inside 1
        EXPECT_EQ(gauge->palette().color(QPalette::Window), QColor(0x00, 0xff, 0x7f));
        EXPECT_TRUE(gauge->autoFillBackground());
        // Clicks on the gauge go through to the widgets under it.
        EXPECT_TRUE(gauge->testAttribute(Qt::WA_TransparentForMouseEvents));

        auto *thumbnail = FForm->PanelComponent<QLabel>(QStringLiteral("Thumbnail"), player);
        EXPECT_EQ(thumbnail->size(), QSize(120, 67));
        // No thumbnail image is set when the window starts.
        EXPECT_TRUE(thumbnail->pixmap().isNull());
        EXPECT_EQ(RectIn(thumbnail, FForm->PanelComponent<QWidget>(QStringLiteral("Card"), player))
                      .left(),
                  9);

        auto *id = FForm->PanelComponent<QLineEdit>(QStringLiteral("VideoID"), player);
        // Only player 1's ID box has the longer tool tip.
        EXPECT_EQ(id->toolTip(), player == 1
                                     ? QStringLiteral("Video ID (11 characters or video url)")
                                     : QStringLiteral("Video ID"));
        EXPECT_TRUE(id->text().isEmpty());
        EXPECT_EQ(id->height(), 22);
        auto *clear = FForm->PanelComponent<TClearEditButton>(QStringLiteral("BtnClearID"), player);
        ASSERT_NE(clear, nullptr);
        // The clear button is a child of the ID box and lies in its right half, inside its width.
        EXPECT_EQ(clear->parentWidget(), id);
        EXPECT_EQ(clear->size(), QSize(28, 18));
        EXPECT_LE(clear->geometry().right(), id->width());
        EXPECT_GT(clear->geometry().left(), id->width() / 2);

        auto *volume = FForm->PanelComponent<QSpinBox>(QStringLiteral("InitVolume"), player);
        EXPECT_EQ(volume->minimum(), 0);
        EXPECT_EQ(volume->maximum(), 100);
        EXPECT_EQ(volume->value(), 50);
        EXPECT_EQ(volume->toolTip(), QStringLiteral("Initial Volume (0 .. 100)"));

        auto *title = FForm->PanelComponent<QLabel>(QStringLiteral("VideoTitle"), player);
        EXPECT_TRUE(title->text().isEmpty());
        EXPECT_TRUE(title->alignment().testFlag(Qt::AlignTop));
    }
    // The form's member for player 3 is the same object that PanelComponent finds.
    EXPECT_EQ(FForm->BtnClearID_3,
              FForm->PanelComponent<TClearEditButton>(QStringLiteral("BtnClearID"), 3));
}

TEST_F(MainFormTest, AnElevenCharacterIdIsWholeBesideTheClearButton)
{
    // The 64 characters an ID may contain. An ID made of the widest one repeated 11 times is the
    // widest possible 11-character ID.
    const QString idCharacters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_");
    for (int player = 1; player <= 4; ++player) {
        SCOPED_TRACE(player);
        auto *id = FForm->PanelComponent<QLineEdit>(QStringLiteral("VideoID"), player);
        // Where the box draws its text, as QLineEdit lays it out: inside the frame, left of the
        // margin kept for the clear button, less its inner margin of 2 on either side.
        QStyleOptionFrame option;
        option.initFrom(id);
        option.rect = id->rect();
        // subElementRect needs the frame's line width as QLineEdit sets it, or the contents rect
        // would come out too wide.
        option.lineWidth = id->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, id);
        const QRect contents =
            id->style()->subElementRect(QStyle::SE_LineEditContents, &option, id);
        const int textWidth = contents.marginsRemoved(id->textMargins()).width() - 2 * 2;
        int widest = 0;
        for (const QChar c : idCharacters)
            widest = std::max(widest, id->fontMetrics().horizontalAdvance(QString(11, c)));
        EXPECT_LE(widest + 1, textWidth); // and the cursor after it
    }
}

TEST_F(MainFormTest, MapSearchAndLogTabsHoldTheirComponents)
{
    // The checks below run with the Map page current.
    FForm->TabControl1->setCurrentWidget(FForm->TabItem6);
    EXPECT_EQ(FForm->Edit2->placeholderText(), QStringLiteral("City, Country"));
    EXPECT_EQ(FForm->ClearEditButton2->parentWidget(), FForm->Edit2);
    EXPECT_EQ(FForm->SpeedButton3->size(), QSize(24, 22));
    EXPECT_EQ(ImageOf(FForm->SpeedButton3), 8);
    EXPECT_EQ(FForm->ComboBox1->size(), QSize(95, 22));
    ASSERT_EQ(FForm->ComboBox1->count(), 3);
    EXPECT_EQ(FForm->ComboBox1->itemText(0), QStringLiteral("roadmap"));
    EXPECT_EQ(FForm->ComboBox1->itemText(1), QStringLiteral("satellite"));
    EXPECT_EQ(FForm->ComboBox1->itemText(2), QStringLiteral("hybrid"));
    for (QLineEdit *box : {FForm->Edit3, FForm->Edit4, FForm->Edit5}) {
        EXPECT_EQ(box->height(), 22);
        EXPECT_FALSE(box->isReadOnly());
        EXPECT_TRUE(box->text().isEmpty());
    }
    EXPECT_EQ(FForm->Edit3->width(), 128);
    EXPECT_EQ(FForm->Edit4->width(), 128);
    // right() is left + width - 1, so a right edge 8 in from 630 is 630 - 8 - 1.
    EXPECT_EQ(RectIn(FForm->Edit5, FForm->TabItem6).right(), 630 - 8 - 1);
    EXPECT_NE(qobject_cast<QWebEngineView *>(FForm->WebBrowser1), nullptr);
    // The web view fills the page below the 64 rows of controls: 374 - 64 = 310 rows.
    EXPECT_EQ(RectIn(FForm->WebBrowser1, FForm->TabItem6), QRect(0, 64, 630, 374 - 64));

    FForm->TabControl1->setCurrentWidget(FForm->TabItem3);
    EXPECT_EQ(FForm->ClearEditButton1->parentWidget(), FForm->Edit1);
    EXPECT_EQ(FForm->SpeedButton4->size(), QSize(24, 22));
    EXPECT_EQ(ImageOf(FForm->SpeedButton4), 8);
    // The search button lies 8 from the page's right edge, at y 5.
    EXPECT_EQ(RectIn(FForm->SpeedButton4, FForm->TabItem3), QRect(630 - 8 - 24, 5, 24, 22));
    EXPECT_EQ(RectIn(FForm->ListView2, FForm->TabItem3), QRect(0, 32, 630, 374 - 32));

    FForm->TabControl1->setCurrentWidget(FForm->TabItem4);
    EXPECT_EQ(FForm->SpeedButton2->size(), QSize(24, 24));
    EXPECT_EQ(ImageOf(FForm->SpeedButton2), 9);
    EXPECT_FALSE(FForm->SpeedButton2->toolTip().isEmpty());
    // The log wraps its lines at the widget's width.
    EXPECT_EQ(FForm->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(RectIn(FForm->Memo1, FForm->TabItem4).top(), 32);
}

TEST_F(MainFormTest, TheListsHaveTheirAppearancesAndItemHeight)
{
    struct TCase
    {
        const char *Name;
        TDrawableKind Kind;
        QSizeF Size;
    };
    // Each history item drawable is listed with its name, kind and appearance size.
    const TCase history[] = {
        {"Text1", dkText, QSizeF(110, 22)},          {"Text5", dkText, QSizeF(110, 22)},
        {"Text2", dkText, QSizeF(329, 44)},          {"Image4", dkImage, QSizeF(78, 44)},
        {"Accessory3", dkAccessory, QSizeF(64, 44)},
    };
    FForm->TabControl1->setCurrentWidget(FForm->TabItem2);
    // A new item is added only to inspect the drawables every history item gets.
    TListViewItem *item = FForm->ListView1->Items()->Add();
    for (const TCase &c : history) {
        SCOPED_TRACE(c.Name);
        const TListItemDrawable *drawable = item->FindDrawable(QString::fromLatin1(c.Name));
        ASSERT_NE(drawable, nullptr);
        EXPECT_EQ(drawable->Kind(), c.Kind);
        EXPECT_EQ(drawable->Appearance().Size, c.Size);
    }
    EXPECT_TRUE(item->FindObjectT<TListItemText>(QStringLiteral("Text2"))->Appearance().WordWrap);
    // Both lists give their items a height of 50.
    EXPECT_EQ(FForm->ListView1->ItemRect(0).height(), 50);
    // The mark sits 16 in from the item's right end.
    const QRectF local(0, 0, FForm->ListView1->ItemRect(0).width(), 50);
    const QRectF mark =
        FForm->ListView1->DrawableRect(*item->FindDrawable(QStringLiteral("Accessory3")), local);
    EXPECT_EQ(local.right() - mark.right(), 16 + 2);

    FForm->TabControl1->setCurrentWidget(FForm->TabItem3);
    TListViewItem *result = FForm->ListView2->Items()->Add();
    // Search results use the list's standard drawable names; only the image's size is set, at 79 x
    // 44.
    EXPECT_EQ(result->FindDrawable(TListViewItem::ImageName)->Appearance().Size, QSizeF(79, 44));
    EXPECT_NE(result->FindDrawable(TListViewItem::TextName), nullptr);
    EXPECT_NE(result->FindDrawable(TListViewItem::DetailName), nullptr);
    EXPECT_EQ(result->FindDrawable(TListViewItem::AccessoryName)->Kind(), dkAccessory);
    EXPECT_EQ(FForm->ListView2->ItemRect(0).height(), 50);
}

TEST_F(MainFormTest, SettingsTabHasMenuBarPageAreaAndButtonBar)
{
    FForm->TabControl1->setCurrentWidget(FForm->TabItem5);
    QWidget *page = FForm->TabItem5;
    // The scroll box and the menu bar share the same 630 x 32 strip at the top of the page.
    EXPECT_EQ(RectIn(FForm->HorzScrollBox1, page), QRect(0, 0, 630, 32));
    EXPECT_EQ(RectIn(FForm->MenuBar, page), QRect(0, 0, 630, 32));
    EXPECT_EQ(FForm->HorzScrollBox1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(FForm->HorzScrollBox1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(FForm->LabelMenu->text(), QStringLiteral("Click a menu button"));
    // The menu bar paints its own background, read at pixel (1, 1) as grey 240.
    EXPECT_EQ(FForm->MenuBar->grab().toImage().pixelColor(1, 1), QColor(240, 240, 240));
    // The scroll box lies over the bar, so section buttons cover the label.
    const QWidgetList siblings =
        FForm->MenuArea->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).toList();
    EXPECT_GT(siblings.indexOf(FForm->HorzScrollBox1), siblings.indexOf(FForm->MenuBar));

    // The page area is what remains between the 32-row menu strip and the 40-row button bar: 374 -
    // 32 - 40 = 302.
    EXPECT_EQ(RectIn(FForm->VertScrollBox1, page), QRect(0, 32, 630, 374 - 32 - 40));
    EXPECT_EQ(FForm->VertScrollBox1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_TRUE(FForm->VertScrollBox1->widgetResizable());

    // Each button is 22 high at y 374 - 40 + 9 = 343. The first two start at 8 and 96; Default is
    // right-aligned at 630 - 8 - 80 = 542.
    const std::pair<QPushButton *, QRect> buttons[] = {
        {FForm->Button1, QRect(8, 374 - 40 + 9, 80, 22)},
        {FForm->Button2, QRect(8 + 80 + 8, 374 - 40 + 9, 80, 22)},
        {FForm->Button3, QRect(630 - 8 - 80, 374 - 40 + 9, 80, 22)},
    };
    const char *texts[] = {"Apply", "Cancel", "Default"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(buttons[i].first->text(), QString::fromLatin1(texts[i]));
        EXPECT_EQ(RectIn(buttons[i].first, page), buttons[i].second);
    }
}

TEST_F(MainFormTest, TheOverlayCoversOnlyThePageAreaAndReportsClicksOnItself)
{
    FForm->TabControl1->setCurrentWidget(FForm->TabItem5);
    // The overlay stays hidden until something shows it.
    EXPECT_FALSE(FForm->PopupBase->isVisible());
    FForm->PopupBase->show();
    const QRect overlay = RectIn(FForm->PopupBase, FForm->TabItem5);
    // The overlay takes exactly the page area's rectangle, leaving the menu strip and the button
    // bar uncovered.
    EXPECT_EQ(overlay, RectIn(FForm->VertScrollBox1, FForm->TabItem5));
    EXPECT_FALSE(overlay.intersects(RectIn(FForm->MenuArea, FForm->TabItem5)));
    EXPECT_FALSE(overlay.intersects(RectIn(FForm->ButtonBar, FForm->TabItem5)));

    // A dialog panel placed into the overlay keeps its clicks to itself.
    auto *panel = new QWidget(FForm->PopupBase);
    panel->setGeometry(100, 50, 200, 100);
    panel->show();
    QSignalSpy clicks(FForm->PopupBase, &TClickLayout::Click);
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(10, 10));
    // A left click on a child panel is not reported as a Click. Only a left click on the overlay
    // itself is, and a right click there is not.
    EXPECT_EQ(clicks.count(), 0);
    QTest::mouseClick(FForm->PopupBase, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
    QTest::mouseClick(FForm->PopupBase, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(MainFormTest, PopupMenuOffersTheFourPlayers)
{
    // The menu is also found by its object name among the form's children.
    ASSERT_NE(Find<QMenu>(QStringLiteral("PopupMenu1")), nullptr);
    const QList<QAction *> actions = FForm->PopupMenu1->actions();
    ASSERT_EQ(actions.size(), 4);
    QAction *items[] = {FForm->MenuItem1, FForm->MenuItem2, FForm->MenuItem3, FForm->MenuItem4};
    for (int player = 1; player <= 4; ++player) {
        SCOPED_TRACE(player);
        QAction *item = actions[player - 1];
        EXPECT_EQ(item, items[player - 1]);
        EXPECT_EQ(item->objectName(), QStringLiteral("MenuItem%1").arg(player));
        EXPECT_EQ(item->text(), QStringLiteral("Play with Player %1").arg(player));
        // Each item's data holds its player number, from 1 to 4.
        EXPECT_EQ(item->data().toInt(), player);
    }
}

TEST_F(MainFormTest, TheImageListHoldsNineteenImagesAtScaleOneAndTwo)
{
    const char *names[] = {
        "Close_18",      "PlayToForward_18", "Pause_18",  "Stop_18",         "SpeakerDown_18",
        "SpeakerUp_18",  "VolumeOff_18",     "More_18",   "ArrowForward_18", "clean_18",
        "SpeakerOff_18", "ArrowGray_18",     "Expand_18", "Check_18",        "Check_Blue_18",
        "Check_Gray_18", "Cancel_Black_18",  "Cancel_18", "Cancel_Gray_18",
    };
    // The list found by name is the form's member.
    ASSERT_EQ(Find<TImageList>(QStringLiteral("ImageListBlack")), FForm->ImageListBlack);
    // The program's start reads the pictures ahead for its window's list.
    TImageList::ReadAhead();
    // A list made after ReadAhead must hold the same 19 images, in the same order, as the form's
    // list.
    const TImageList readAhead;
    for (const TImageList *list :
         {static_cast<const TImageList *>(FForm->ImageListBlack), &readAhead}) {
        SCOPED_TRACE(list == &readAhead ? "read ahead" : "read when made");
        ASSERT_EQ(list->Count(), 19);
        for (int i = 0; i < 19; ++i) {
            SCOPED_TRACE(names[i]);
            EXPECT_EQ(list->Name(i), QString::fromLatin1(names[i]));
            const QIcon icon = list->Image(i);
            EXPECT_TRUE(icon.availableSizes().contains(QSize(18, 18)));
            // At device pixel ratios 1 and 2, the same 18 x 18 icon gives pixmaps of 18 and 36
            // pixels, both 18 x 18 in logical size.
            const QPixmap one = icon.pixmap(QSize(18, 18), 1.0);
            const QPixmap two = icon.pixmap(QSize(18, 18), 2.0);
            EXPECT_EQ(one.size(), QSize(18, 18));
            EXPECT_EQ(two.size(), QSize(36, 36));
            EXPECT_EQ(two.deviceIndependentSize(), QSizeF(18, 18));
            // A picture, not an empty square.
            const QImage image = two.toImage();
            // Counts the pixels of the 36 x 36 = 1296 whose alpha is above 128; an image needs
            // more than 20 of them.
            int inked = 0;
            for (int y = 0; y < 36; ++y)
                for (int x = 0; x < 36; ++x)
                    inked += qAlpha(image.pixel(x, y)) > 128 ? 1 : 0;
            EXPECT_GT(inked, 20);
            // IndexOf finds the icon that Image returned at the same index.
            EXPECT_EQ(list->IndexOf(icon), i);
        }
        // An index past the end, or a negative one, gives a null icon.
        EXPECT_TRUE(list->Image(19).isNull());
        EXPECT_TRUE(list->Image(-1).isNull());
        EXPECT_EQ(list->IndexOf(QIcon()), -1);
    }
}

// The window's pictures and "NoImage" are read as the PNG they are: guessing a picture's
// format loads every image plugin and the libraries behind it, which holds up the start.
TEST_F(MainFormTest, ItsPicturesAreReadWithoutTheImagePlugins)
{
    QImage noImage;
    LoadBitmapFromResource(QStringLiteral("NoImage"), noImage);
    EXPECT_EQ(noImage.size(), QSize(120, 67));
    // On Linux, /proc/self/maps names every file mapped into this process, so a loaded image
    // plugin would appear under a path containing "/imageformats/".
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // On failure, the whole map is printed to show what was loaded.
    EXPECT_FALSE(mapped.contains("/imageformats/")) << mapped.toStdString();
}

// libcurl and its TLS, LDAP and SSH libraries are loaded by the first request, not with the
// program: their loading and initialisers would hold up every start.
TEST_F(MainFormTest, NoHttpLibraryIsLoadedBeforeTheFirstRequest)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // Any libcurl library mapped into the process would appear in the map, for example under a
    // name starting with "libcurl".
    EXPECT_FALSE(mapped.contains("/libcurl")) << mapped.toStdString();
}
