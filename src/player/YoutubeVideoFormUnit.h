#pragma once

// The video window: the four players' web views in a 2 x 2 grid, and the local-time clock.

#include "PopupUnit.h"
#include "ui_YoutubeVideoForm.h"

#include <QDateTime>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QWidget>

class QTimer;

// A window of fixed size: minimise and close, but no maximise. Given to the window's
// constructor, before its widgets exist: set later, the flags restyle every widget once more.
inline constexpr Qt::WindowFlags FixedWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

class TYoutubeVideoForm : public QWidget, public Ui::TYoutubeVideoForm
{
    Q_OBJECT

public:
    explicit TYoutubeVideoForm(QWidget *parent = nullptr);
    ~TYoutubeVideoForm() override;

    // The clock's tick: every 1000 ms, off until the window is shown with the clock on.
    QTimer *Timer1 = nullptr;

    // Handlers: creation (run by the constructor), show, and the clock tick.
    void FormCreate();
    void FormShow();
    void Timer1Timer();

    // Client size for a WindowSize option value; invalid for values outside 0..2.
    static QSize ClientSizeFor(int windowSize);
    // What the clock shows for an offset text such as "+8", "-4:30" or "5:45":
    // the text between "LocalTime (UTC " and ")" ...
    static QString LocalTimeCaption(const QString &offsetText);
    // ... the clock time, as a plain date and time (UTC plus the offset; plain UTC when the
    // text cannot be read) ...
    static QDateTime LocalClockTime(const QString &offsetText, const QDateTime &localNow);
    // ... and that time in the locale's short date and long time.
    static QString LocalClockText(const QDateTime &clockTime, const QLocale &locale);
    // The clock-position option as a placement; Center for values outside the list.
    static TPlacement PlacementFromOption(int clockPosition);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ShowClockText(const QString &text);
};

extern TYoutubeVideoForm *YoutubeVideoForm;
