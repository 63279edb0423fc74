/*
 * Tests the four-view video window, split into three groups. The first is the static helpers that
 * turn the typed UTC-offset option into a caption and a clock time and then format that time. The
 * second is the sizes, position and parts the form takes from the options when it is created. The
 * third is the clock popup that each Timer1Timer tick opens, fills, places or closes. Fixture
 * tests put a fresh option store in the shared Options pointer in SetUp, change options through
 * General or NonUI, call Create, and call Show to wait until the window is exposed. TearDown
 * releases the form before deleting the store. One test clears Options for a single tick and puts
 * it back.
 */
#include "Globals.h"
#include "OptionsUnit.h"
#include "TestSupport.h"
#include "YoutubeVideoFormUnit.h"

#include <QFontMetricsF>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <memory>

namespace {

// Runs a test in a fixed time zone and puts the process's zone back afterwards.
class ScopedTimeZone
{
public:
    // TZ is read before qputenv overwrites it, and whether it was set is kept apart from its
    // value, so the destructor can tell an unset TZ from an empty one.
    explicit ScopedTimeZone(const char *zone)
        : FOld(qgetenv("TZ")), FHadOld(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // tzset makes the C runtime take up the new TZ before the test does any local-time
        // conversion.
        tzset();
    }
    ~ScopedTimeZone()
    {
        // Restores the earlier state exactly: a TZ that was not set is removed rather than left
        // empty, and tzset makes the restored zone take effect again.
        if (FHadOld)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray FOld;
    bool FHadOld;
};

// Fixture for tests that need a real form: the base class gives each test a temporary application
// directory, and SetUp makes the option store that the form reads when it is created and on each
// tick.
class VideoFormTest : public TempAppDirTest
{
protected:
    void SetUp() override
    {
        TempAppDirTest::SetUp();
        // A new store for every test keeps option changes made by one test from reaching the next.
        Options = new TOptions(nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    void TearDown() override
    {
        // Web views go before the application object, options after the window.
        FForm.reset();
        delete Options;
        // Nulling the pointer leaves later code with no store rather than a dangling one.
        Options = nullptr;
        TempAppDirTest::TearDown();
    }

    // make_unique builds the new form before the old one is released, so the looping tests reset
    // FForm at the end of each pass and hold one form at a time.
    TYoutubeVideoForm &Create()
    {
        FForm = std::make_unique<TYoutubeVideoForm>();
        return *FForm;
    }

    void Show()
    {
        FForm->show();
        // ASSERT inside a helper returns only from the helper: a failed exposure wait is reported,
        // but the calling test goes on running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
    }

    // Static because Options is a shared pointer; the dereference relies on SetUp having made the
    // store.
    static TOptionsGeneral &General() { return *Options->General(); }

    std::unique_ptr<TYoutubeVideoForm> FForm;
};

} // namespace

// LocalClockTime converts the local time to UTC with the zone's offset and then adds the parsed
// option, so each expected clock is 06:15 UTC plus the case's minutes, e.g. "+8" gives 06:15 + 480
// min = 14:15 UTC.
TEST(VideoClockTest, OffsetTextsGiveTheirCaptionAndClockTime)
{
    // Kathmandu is 5:45 ahead of UTC, so local noon is 06:15 UTC.
    const ScopedTimeZone zone("Asia/Kathmandu");
    const QDateTime localNoon(QDate(2024, 3, 10), QTime(12, 0, 0), Qt::LocalTime);
    // Stops the test if TZ was not honoured, since every expected UTC time below depends on this
    // offset.
    ASSERT_EQ(localNoon.offsetFromUtc(), 5 * 3600 + 45 * 60);
    const QDateTime utc(QDate(2024, 3, 10), QTime(6, 15, 0), Qt::UTC);

    struct TCase
    {
        const char *Offset;
        const char *Caption;
        qint64 Minutes; // from UTC
    };
    // Minutes are hours * 60 + minutes, with the hours' sign applied to the sum: "-5:-30" is -(300
    // - 30) = -270 and "2000:-70" is 120000 - 70. An empty field counts as zero ("9:", ":30"). Any
    // text that does not parse gives offset zero: three fields, letters, "$" or "0x", a blank
    // inside the number, or a value that falls outside the stated limits.
    const TCase cases[] = {
        {"0", "+0", 0},
        {"+8", "+8", 8 * 60},
        {"-4:30", "-4:30", -(4 * 60 + 30)},
        {"5:45", "+5:45", 5 * 60 + 45},
        {"9:", "+9:", 9 * 60},
        {":30", "+:30", 30},
        {"5:30:00", "+5:30:00", 0},
        {"", "+", 0},
        {"Tokyo", "+Tokyo", 0},
        {" 9", "+ 9", 9 * 60},
        {"-5:-30", "-5:-30", -(5 * 60) + 30},
        // Blanks and control characters around the number count for the caption only.
        {"\t-3 ", "+\t-3 ", -3 * 60},
        {"+-3", "+-3", -3 * 60},
        // Decimal only, within 32 bits, and a date the clock can show.
        {"$10", "+$10", 0},
        {"0x10", "+0x10", 0},
        {"5: 30", "+5: 30", 0},
        {"2147483648", "+2147483648", 0},
        {"-2147483648:0", "-2147483648:0", 0},
        {"2147483647", "+2147483647", 0},
        {"2000:-70", "+2000:-70", 2000 * 60 - 70},
    };
    for (const TCase &c : cases) {
        const QString offset = QString::fromLatin1(c.Offset);
        SCOPED_TRACE(c.Offset);
        // In every case the caption is the text as typed, with "+" put in front unless it already
        // starts with "+" or "-"; "\t-3 " starts with a tab, so it gets one.
        EXPECT_EQ(TYoutubeVideoForm::LocalTimeCaption(offset), QString::fromLatin1(c.Caption));
        const QDateTime clock = TYoutubeVideoForm::LocalClockTime(offset, localNoon);
        EXPECT_EQ(clock, utc.addSecs(c.Minutes * 60));
    }
}

// Each local time is converted with the offset the zone has on that date: 08:00 in July is EDT,
// UTC-4, giving 12:00 UTC, and 08:00 in January is EST, UTC-5, giving 13:00 UTC.
TEST(VideoClockTest, UtcIsTakenWithTheZonesPresentDaylightSavingOffset)
{
    const ScopedTimeZone zone("America/New_York");
    struct TCase
    {
        const char *Season;
        QDateTime Local;
        QDateTime Utc;
    };
    const TCase cases[] = {
        {"summer", QDateTime(QDate(2024, 7, 1), QTime(8, 0), Qt::LocalTime),
         QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::UTC)},
        {"winter", QDateTime(QDate(2024, 1, 15), QTime(8, 0), Qt::LocalTime),
         QDateTime(QDate(2024, 1, 15), QTime(13, 0), Qt::UTC)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Season);
        // Offset "0" yields the UTC conversion itself; "+14" below then takes 12:00 to 02:00 and
        // 13:00 to 03:00 of the following day.
        EXPECT_EQ(TYoutubeVideoForm::LocalClockTime(QStringLiteral("0"), c.Local), c.Utc);
        // Crossing midnight changes the date too.
        EXPECT_EQ(TYoutubeVideoForm::LocalClockTime(QStringLiteral("+14"), c.Local),
                  c.Utc.addSecs(14 * 3600));
    }
}

// The date part follows the locale's short date format, while the time part comes out as 21:05:09
// for both locales shown, with no zone after it.
TEST(VideoClockTest, ClockTextIsTheLocalesShortDateAndLongTimeWithoutAZone)
{
    const QDateTime clock(QDate(2024, 3, 10), QTime(21, 5, 9), Qt::UTC);
    const QLocale c(QLocale::C);
    EXPECT_EQ(TYoutubeVideoForm::LocalClockText(clock, c),
              c.toString(clock.date(), QLocale::ShortFormat) + QStringLiteral(" 21:05:09"));
    const QString german = TYoutubeVideoForm::LocalClockText(clock, QLocale(QLocale::German));
    // The German short date is dd.MM.yy, so 10 March 2024 becomes 10.03.24.
    EXPECT_EQ(german, QStringLiteral("10.03.24 21:05:09"));
}

// Window size 0, and values outside 0 to 2 such as 3 and -1, give 1280x720. Equal minimum and
// maximum sizes fix the window at that size. Each view is half the client less the gap: (1280 - 2)
// / 2 = 639 and (720 - 2) / 2 = 359.
TEST_F(VideoFormTest, WindowSizeOptionGivesTheClientAndWebViewSizes)
{
    struct TCase
    {
        int WindowSize;
        QSize Client;
        QSize View;
    };
    const TCase cases[] = {
        {0, QSize(1280, 720), QSize(639, 359)},    {1, QSize(1920, 1080), QSize(959, 539)},
        {2, QSize(3840, 2160), QSize(1919, 1079)}, {3, QSize(1280, 720), QSize(639, 359)},
        {-1, QSize(1280, 720), QSize(639, 359)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.WindowSize);
        General().SetWindowSize(c.WindowSize);
        TYoutubeVideoForm &form = Create();
        EXPECT_EQ(form.size(), c.Client);
        EXPECT_EQ(form.minimumSize(), c.Client);
        EXPECT_EQ(form.maximumSize(), c.Client);
        Show();
        // right and bottom are where the second column and row start, so the last views end at the
        // client edge: 1280 - 639 = 641.
        const int right = c.Client.width() - c.View.width();
        const int bottom = c.Client.height() - c.View.height();
        // The four views and the two-pixel cross between them.
        EXPECT_EQ(form.WebBrowser1->geometry(), QRect(QPoint(0, 0), c.View));
        EXPECT_EQ(form.WebBrowser2->geometry(), QRect(QPoint(right, 0), c.View));
        EXPECT_EQ(form.WebBrowser3->geometry(), QRect(QPoint(0, bottom), c.View));
        EXPECT_EQ(form.WebBrowser4->geometry(), QRect(QPoint(right, bottom), c.View));
        // 641 - 639 checks only the horizontal gap; the vertical one follows from the same sum on
        // the height, 720 - 359 - 359 = 2.
        EXPECT_EQ(right - c.View.width(), 2);
        // Released before the next pass so that the next Create builds a form under the new window
        // size.
        FForm.reset();
    }
}

TEST_F(VideoFormTest, CreationPlacesTheWindowAtTheStoredPositionWithTheLaidOutLook)
{
    Options->NonUI()->SetYoutubeFormFormLeft(-300);
    Options->NonUI()->SetYoutubeFormFormTop(1500);
    TYoutubeVideoForm &form = Create();
    // The stored position is used as it is, even a negative left or a top of 1500, with no
    // clamping to a screen.
    EXPECT_EQ(form.pos(), QPoint(-300, 1500));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tetravue"));
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    // The clock popup starts closed and centred on the grid layout; its one-second timer does not
    // run until the form is shown.
    EXPECT_EQ(form.Popup1->size(), QSize(200, 64));
    EXPECT_FALSE(form.Popup1->IsOpen());
    EXPECT_EQ(form.Popup1->Placement(), TPlacement::Center);
    EXPECT_EQ(form.Popup1->PlacementTarget(), form.GridPanelLayout1);
    EXPECT_FALSE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 1000);
}

TEST_F(VideoFormTest, ShowingStartsTheClockOnlyWhenTheOptionIsOn)
{
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        General().SetShowLocalTime(on);
        TYoutubeVideoForm &form = Create();
        Show();
        // Show starts Timer1 only when ShowLocalTime is on, but in both cases the popup stays
        // hidden until the first tick opens it.
        EXPECT_EQ(form.Timer1->isActive(), on);
        EXPECT_FALSE(form.Popup1->isVisible());
        FForm.reset();
    }
}

TEST_F(VideoFormTest, TicksFollowTheOptionsAndAlwaysRestartTheTimer)
{
    General().SetShowLocalTime(true);
    General().SetTiemZoneOffset(QStringLiteral("+8"));
    General().SetClockPosition(4);
    TYoutubeVideoForm &form = Create();
    Show();

    // The tick reads the current time, so the expected text is computed just before and just after
    // it; matching either one covers a second boundary crossed during the tick.
    const QDateTime before =
        TYoutubeVideoForm::LocalClockTime(QStringLiteral("+8"), QDateTime::currentDateTime());
    form.Timer1Timer();
    const QDateTime after =
        TYoutubeVideoForm::LocalClockTime(QStringLiteral("+8"), QDateTime::currentDateTime());
    EXPECT_TRUE(form.Popup1->IsOpen());
    EXPECT_TRUE(form.Popup1->isVisible());
    // Label1 is "LocalTime (UTC " followed by the caption and ")".
    EXPECT_EQ(form.Label1->text(), QStringLiteral("LocalTime (UTC +8)"));
    const QString shown = form.Label2->text();
    EXPECT_TRUE(shown == TYoutubeVideoForm::LocalClockText(before, QLocale::system()) ||
                shown == TYoutubeVideoForm::LocalClockText(after, QLocale::system()))
        << shown.toStdString();
    // Size 20 at most, and small enough for the whole text to fit the box.
    EXPECT_LE(form.Label2->font().pixelSize(), 20);
    EXPECT_LE(QFontMetricsF(form.Label2->font()).horizontalAdvance(shown), 200 - 8);
    // Center: the middle of the video area.
    EXPECT_EQ(form.Popup1->geometry(), QRect(540, 328, 200, 64));
    EXPECT_TRUE(form.Timer1->isActive());

    // A changed option shows at the next tick.
    General().SetClockPosition(5);
    // Text that does not parse still ticks: the clock falls back to offset zero and the caption
    // shows the text unchanged.
    General().SetTiemZoneOffset(QStringLiteral("nowhere"));
    form.Timer1Timer();
    EXPECT_EQ(form.Popup1->Placement(), TPlacement::BottomCenter);
    // BottomCenter keeps the horizontal centre and puts the box on the bottom edge: 720 - 64 =
    // 656.
    EXPECT_EQ(form.Popup1->geometry(), QRect(540, 720 - 64, 200, 64));
    EXPECT_EQ(form.Label1->text(), QStringLiteral("LocalTime (UTC +nowhere)"));
    // The offset is the user's text: shown as typed, markup and all.
    General().SetTiemZoneOffset(QStringLiteral("<b>9</b>"));
    form.Timer1Timer();
    EXPECT_EQ(form.Label1->text(), QStringLiteral("LocalTime (UTC +<b>9</b>)"));
    // The label shows plain text, so the tags appear as characters rather than turning the digit
    // bold.
    EXPECT_TRUE(ShowsPlainText(*form.Label1));

    // Off closes the clock but keeps the timer; on again, or closed by other means, reopens.
    General().SetShowLocalTime(false);
    form.Timer1Timer();
    EXPECT_FALSE(form.Popup1->IsOpen());
    EXPECT_FALSE(form.Popup1->isVisible());
    EXPECT_TRUE(form.Timer1->isActive());
    General().SetShowLocalTime(true);
    form.Timer1Timer();
    EXPECT_TRUE(form.Popup1->IsOpen());
    form.Popup1->SetIsOpen(false);
    form.Timer1Timer();
    EXPECT_TRUE(form.Popup1->isVisible());

    // Without an option store (after shut-down) a tick only keeps the timer going.
    TOptions *options = Options;
    // The store is put back right after the tick, so TearDown still deletes it even if an
    // expectation below fails.
    Options = nullptr;
    form.Timer1Timer();
    Options = options;
    EXPECT_FALSE(form.Popup1->IsOpen());
    EXPECT_TRUE(form.Timer1->isActive());
}

// PlacementFromOption maps an option number to a placement, and PlacementOffset turns that
// placement into a top-left corner for a 200x64 box in a 1280x720 area. The centre is ((1280 -
// 200) / 2, (720 - 64) / 2) = (540, 328), the right edge is x = 1080 and the bottom edge is y =
// 656.
TEST_F(VideoFormTest, ClockPositionsPlaceTheBoxAtTheirSideOfTheVideoArea)
{
    const QSize area(1280, 720);
    const QSize box(200, 64);
    struct TCase
    {
        int Position;
        QPoint TopLeft;
    };
    // Positions 4, 9 and -1 all give the centre, so numbers outside 0 to 8 fall back to it;
    // positions 1 and 2 both give the top-left corner.
    const TCase cases[] = {
        {0, QPoint(0, 656)},    {1, QPoint(0, 0)},     {2, QPoint(0, 0)},      {3, QPoint(1080, 0)},
        {4, QPoint(540, 328)},  {5, QPoint(540, 656)}, {6, QPoint(540, 0)},    {7, QPoint(0, 328)},
        {8, QPoint(1080, 328)}, {9, QPoint(540, 328)}, {-1, QPoint(540, 328)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Position);
        const TPlacement placement = TYoutubeVideoForm::PlacementFromOption(c.Position);
        EXPECT_EQ(TPopup::PlacementOffset(placement, area, box), c.TopLeft);
    }
}
