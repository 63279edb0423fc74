#include "AppHooks.h"
#include "CommonUnit.h"
#include "Globals.h"

#include <QFile>

#include <cstdio>
#include <mutex>

namespace {

// Serialises appends from the main thread and the search threads: one entry at a time.
std::mutex gLogLock;

// Bidirectional marks and combining signs are part of a format's text, never a separator.
bool IsFormatOrMark(QChar c)
{
    switch (c.category()) {
    case QChar::Other_Format:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// The separator that follows the first of the given fields in a locale format: the first
// character after the field that is no blank, quote, format character or mark. A letter
// comes first where the locale writes words between its fields; then there is none.
QString SeparatorAfterField(const QString &format, const QString &fields, const QString &fallback)
{
    qsizetype i = 0;
    bool quoted = false;
    for (; i < format.size(); ++i) {
        if (format[i] == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && fields.contains(format[i]))
            break;
    }
    if (i == format.size())
        return fallback;
    const QChar field = format[i];
    while (i < format.size() && format[i] == field)
        ++i;
    for (; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c.isSpace() || c == QLatin1Char('\'') || IsFormatOrMark(c))
            continue;
        return c.isLetter() ? fallback : QString(c);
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
    return SeparatorAfterField(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("dMy"),
                               QStringLiteral("/"));
}

QString LocaleTimeSeparator(const QLocale &locale)
{
    return SeparatorAfterField(locale.timeFormat(QLocale::ShortFormat), QStringLiteral("hH"),
                               QStringLiteral(":"));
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
    const QByteArray entry =
        (FormatLogTime(QDateTime::currentDateTime()) + where + QLatin1Char(':') + message +
         QLatin1Char('\n'))
            .toUtf8();

    std::lock_guard guard(gLogLock);
    bool written = false;
    // Before the folders are known there is nowhere to write; never fall back to "/".
    if (!AppSupportDir.isEmpty()) {
        QFile file(AppSupportDir + QLatin1Char('/') + LogFileName(logType));
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            written = file.write(entry) == entry.size();
            file.close();
            written = written && file.error() == QFileDevice::NoError;
        }
    }
    if (!written) {
        // Where the log cannot be written (a full disk, a read-only folder), the terminal is the
        // last place that may still show why.
        std::fwrite(entry.constData(), 1, size_t(entry.size()), stderr);
        std::fflush(stderr);
    }
    return written;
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
