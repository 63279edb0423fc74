/*
 * Runs the video window: its size and place come from the options at creation, and a one-second
 * timer drives the local-time clock in a popup over the player grid. The timer starts only when
 * the program shows the window with the clock option on. Each tick then stops it, reads the
 * options again, opens or closes the popup and restarts it. The clock's time is UTC, taken from
 * the local wall clock and shifted by an offset text the options hold, and its text shrinks to fit
 * the popup's width.
 */
#include "YoutubeVideoFormUnit.h"

#include "CommonUnit.h"
#include "Globals.h"
#include "OptionsUnit.h"

#include <QFontMetricsF>
#include <QScopeGuard>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <limits>
#include <optional>

TYoutubeVideoForm *YoutubeVideoForm = nullptr;

namespace {

// A signed 32-bit decimal number with an optional sign and nothing else around it.
std::optional<qint32> ReadInt32(QStringView text)
{
    qsizetype at = 0;
    bool negative = false;
    // One leading sign is taken. An empty text or a lone sign then fails the check below, since no
    // digit follows.
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        at = 1;
    }
    if (at == text.size())
        return std::nullopt;
    qint64 magnitude = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        magnitude = magnitude * 10 + (c - u'0');
        // The cap of max + 1 lets "-2147483648" through and keeps a long run of digits from
        // overflowing. The positive side is checked once the sign is known, so "2147483648" reads
        // as nullopt while its negative reads as the lowest value.
        if (magnitude > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    const qint64 value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return qint32(value);
}

// Hours and minutes of an offset text without its sign; nullopt when a part cannot be read.
std::optional<std::pair<qint64, qint64>> ReadHoursMinutes(const QString &text)
{
    qint64 hours = 0;
    qint64 minutes = 0;
    // Without a colon the whole text is the hours: "8" gives 8 h 0 min, and an empty text gives 0
    // h 0 min.
    if (!text.contains(QLatin1Char(':'))) {
        if (!text.isEmpty()) {
            const auto h = ReadInt32(text);
            if (!h)
                return std::nullopt;
            hours = *h;
        }
        return std::pair(hours, minutes);
    }
    const QStringList parts = text.split(QLatin1Char(':'));
    // Text with more than one colon, such as "1:2:3", reads as zero hours and minutes rather than
    // as unreadable, so the clock shows plain UTC either way.
    if (parts.size() != 2)
        return std::pair(hours, minutes);
    // Either side may be empty: ":30" gives 0 h 30 min and "5:" gives 5 h 0 min. Each side goes
    // through ReadInt32, so a sign there is read too.
    if (!parts[0].isEmpty()) {
        const auto h = ReadInt32(parts[0]);
        if (!h)
            return std::nullopt;
        hours = *h;
    }
    if (!parts[1].isEmpty()) {
        const auto m = ReadInt32(parts[1]);
        if (!m)
            return std::nullopt;
        minutes = *m;
    }
    return std::pair(hours, minutes);
}

} // namespace

TYoutubeVideoForm::TYoutubeVideoForm(QWidget *parent) : QWidget(parent, FixedWindowFlags)
{
    setupUi(this);
    // The 1280 x 720 size holds until FormCreate applies a valid WindowSize option.
    setFixedSize(ClientSizeFor(0));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Not started here: FormShow starts it when the clock option is on.
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TYoutubeVideoForm::Timer1Timer);

    Popup1->setFixedSize(200, 64);
    Popup1->SetPlacement(TPlacement::Center);
    // Shown centred over the grid until the first tick applies the clock-position option.
    Popup1->SetPlacementTarget(GridPanelLayout1);
    Popup1->SetIsOpen(false);

    FormCreate();
}

TYoutubeVideoForm::~TYoutubeVideoForm() = default;

QSize TYoutubeVideoForm::ClientSizeFor(int windowSize)
{
    switch (windowSize) {
    case 0:
        return QSize(1280, 720);
    case 1:
        return QSize(1920, 1080);
    case 2:
        return QSize(3840, 2160);
    default:
        return QSize();
    }
}

void TYoutubeVideoForm::FormCreate()
{
    // With no options object the window keeps its default size and position.
    if (Options == nullptr)
        return;
    // No clamping to the screen: the stored place is taken as it is.
    move(Options->NonUI()->YoutubeFormFormLeft(), Options->NonUI()->YoutubeFormFormTop());
    const QSize client = ClientSizeFor(Options->General()->WindowSize());
    // An out-of-range WindowSize gives an invalid size and keeps the 1280 x 720 set by the
    // constructor.
    if (client.isValid())
        setFixedSize(client);
}

void TYoutubeVideoForm::FormShow()
{
    if (Options != nullptr && Options->General()->ShowLocalTime())
        Timer1->start();
}

void TYoutubeVideoForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from minimised. Only a show
    // the program asks for starts the clock.
    if (!event->spontaneous())
        FormShow();
}

QString TYoutubeVideoForm::LocalTimeCaption(const QString &offsetText)
{
    // Example: "5:45" becomes "+5:45", while "-4:30" is kept as it is. Unlike the clock time, the
    // caption uses the text untrimmed.
    if (offsetText.startsWith(QLatin1Char('-')) || offsetText.startsWith(QLatin1Char('+')))
        return offsetText;
    return QLatin1Char('+') + offsetText;
}

QDateTime TYoutubeVideoForm::LocalClockTime(const QString &offsetText, const QDateTime &localNow)
{
    // A plain date and time: UTC is the local wall clock less the zone's present offset.
    const QDateTime utc = QDateTime(localNow.date(), localNow.time(), Qt::UTC)
                              .addSecs(-qint64(localNow.offsetFromUtc()));
    // Example: a wall clock of 10:00 at +02:00 gives 08:00 UTC. "-4:30" then marks the offset
    // negative and reads 4 h 30 min = 16200 s, so the clock shows 03:30.
    QString text = TrimBlanks(offsetText);
    bool negative = false;
    if (text.startsWith(QLatin1Char('-'))) {
        negative = true;
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1Char('+'))) {
        text.remove(0, 1);
    }
    const auto hoursMinutes = ReadHoursMinutes(text);
    // An unreadable part, such as "x:30", leaves the clock on plain UTC.
    if (!hoursMinutes)
        return utc;
    const qint64 seconds = hoursMinutes->first * 3600 + hoursMinutes->second * 60;
    const QDateTime clock = utc.addSecs(negative ? -seconds : seconds);
    // A date beyond what the clock can show counts as an unreadable offset.
    if (!clock.isValid() || clock.date().year() < 1 || clock.date().year() > 9999)
        return utc;
    return clock;
}

QString TYoutubeVideoForm::LocalClockText(const QDateTime &clockTime, const QLocale &locale)
{
    return locale.toString(clockTime.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(clockTime.time(), LongTimeFormat(locale));
}

void TYoutubeVideoForm::ShowClockText(const QString &text)
{
    // Size 20 unless the locale's date and time would not fit the box: then smaller, so the
    // whole time stays readable.
    constexpr int fullSize = 20;
    QFont font = Label2->font();
    font.setPixelSize(fullSize);
    // Four pixels of margin on each side of the 200-pixel popup leave 192 pixels of room.
    const qreal available = Popup1->width() - 8;
    const qreal width = QFontMetricsF(font).horizontalAdvance(text);
    if (width > available)
        font.setPixelSize(std::max(8, int(fullSize * available / width)));
    Label2->setFont(font);
    Label2->setText(text);
}

TPlacement TYoutubeVideoForm::PlacementFromOption(int clockPosition)
{
    // Values from 0 up to RightCenter map to the placement of the same ordinal.
    if (clockPosition < 0 || clockPosition > int(TPlacement::RightCenter))
        return TPlacement::Center;
    return TPlacement(clockPosition);
}

void TYoutubeVideoForm::Timer1Timer()
{
    // Stopped for the length of the tick, so the next tick comes a second after this one ends.
    Timer1->stop();
    // The clock keeps ticking whatever a tick runs into.
    const auto restart = qScopeGuard([this] { Timer1->start(); });
    try {
        // The timer keeps running while the clock option is off. Turning the option on then shows
        // the clock at the next tick, with no new show of the window.
        if (Options != nullptr && Options->General()->ShowLocalTime()) {
            if (!Popup1->IsOpen())
                Popup1->SetIsOpen(true);
            Popup1->SetPlacement(PlacementFromOption(Options->General()->ClockPosition()));
            const QString offset = Options->General()->TiemZoneOffset();
            const QDateTime clock = LocalClockTime(offset, QDateTime::currentDateTime());
            Label1->setText(QStringLiteral("LocalTime (UTC ") + LocalTimeCaption(offset) +
                            QLatin1Char(')'));
            ShowClockText(LocalClockText(clock, QLocale::system()));
        } else if (Popup1->IsOpen()) {
            Popup1->SetIsOpen(false);
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("TYoutubeVideoForm.Timer1Timer"), QString::fromUtf8(e.what()));
    }
}
