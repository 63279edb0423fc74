#include "AppHooks.h"
#include "CommonUnit.h"
#include "Globals.h"

#include <QFile>

#include <mutex>

namespace {

// Serialises appends from the main thread and the search threads: one entry at a time.
std::mutex gLogLock;

// The first character of a locale format that is not a letter or a quote: its separator.
QString FirstSeparator(const QString &format, const QString &fallback)
{
    for (const QChar c : format) {
        if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace())
            return QString(c);
    }
    return fallback;
}

QString TwoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

QString LocaleDateSeparator(const QLocale &locale)
{
    return FirstSeparator(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
}

QString LocaleTimeSeparator(const QLocale &locale)
{
    return FirstSeparator(locale.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
}

QString LogFileName(TLogType logType)
{
    switch (logType) {
    case ltError:
        return QStringLiteral("Error.log");
    case ltInfo:
        return QStringLiteral("Info.log");
    case ltNetError:
        return QStringLiteral("NetError.log");
    }
    return QStringLiteral("Error.log");
}

QString FormatLogTime(const QDateTime &time, const QLocale &locale)
{
    const QString ds = LocaleDateSeparator(locale);
    const QString ts = LocaleTimeSeparator(locale);
    const QDate d = time.date();
    const QTime t = time.time();
    return QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + ds + TwoDigits(d.month()) +
           ds + TwoDigits(d.day()) + QLatin1Char(' ') + TwoDigits(t.hour()) + ts +
           TwoDigits(t.minute()) + ts + TwoDigits(t.second()) + QLatin1Char('-');
}

QString FormatDebugTime(const QTime &time, const QLocale &locale)
{
    const QString ts = LocaleTimeSeparator(locale);
    return TwoDigits(time.hour()) + ts + TwoDigits(time.minute()) + ts + TwoDigits(time.second()) +
           QLatin1Char('.') + QString::number(time.msec()) + ts + QLatin1Char(' ');
}

bool WriteLog(TLogType logType, const QString &where, const QString &message)
{
    // Before the folders are known there is nowhere to write; never fall back to "/".
    if (AppSupportDir.isEmpty())
        return false;
    const QString path = AppSupportDir + QLatin1Char('/') + LogFileName(logType);
    const QByteArray entry =
        (FormatLogTime(QDateTime::currentDateTime()) + where + QLatin1Char(':') + message +
         QLatin1Char('\n'))
            .toUtf8();

    std::lock_guard guard(gLogLock);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const bool written = file.write(entry) == entry.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

bool LogError(const QString &where, const QString &message)
{
    return WriteLog(ltError, where, message);
}

void DebugLog(const QString &text)
{
    // Before the main window has set the sink, there is nowhere to show a line.
    if (AppHooks.DebugLine)
        AppHooks.DebugLine(FormatDebugTime(QTime::currentTime()) + text);
}
