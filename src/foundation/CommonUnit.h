#pragma once

// Folders, logs, small helpers, Base64 and the option-value scrambler.

#include "SharedTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QString>

#include <cstdint>

// --- folders -------------------------------------------------------------

// Sets the process-wide folder paths and creates the per-user folders. Fails silently.
void InitAppPaths();
// The bundle path derived from the running executable's path.
QString GetAppBundlePath();
QString GetAppBundlePath(const QString &executablePath);

// Renames a file that could not be read aside ("<path>.unreadable", numbered when taken), so
// that writing the path anew loses nothing. Returns the new path; throws std::runtime_error
// when the file cannot be moved.
QString KeepUnreadableAside(const QString &path);

// --- logs ----------------------------------------------------------------

// Appends one entry to the log file of the given type. Returns false when the entry could
// not be written (no support folder, file not writable, disk full); it never throws, so a
// failing log cannot take down the handler that reports another failure.
bool WriteLog(TLogType logType, const QString &where, const QString &message);
bool LogError(const QString &where, const QString &message);
// Adds a time-stamped line to the debug-line sink (the Log tab). Main thread only.
void DebugLog(const QString &text);

QString LogFileName(TLogType logType);
// "yyyy/mm/dd hh:nn:ss-" with the locale's date and time separators.
QString FormatLogTime(const QDateTime &time, const QLocale &locale = QLocale::system());
// "hh:nn:ss.z: " with the locale's time separator and unpadded milliseconds.
QString FormatDebugTime(const QTime &time, const QLocale &locale = QLocale::system());
QString LocaleDateSeparator(const QLocale &locale);
QString LocaleTimeSeparator(const QLocale &locale);

// --- small helpers -------------------------------------------------------

// Loads a built-in image by name; on any failure the image keeps what it held.
void LoadBitmapFromResource(const QString &resourceName, QImage &bitmap);
// A picture of the program's resources (all PNG) by its path; a null image when there is none.
QImage ReadBuiltInImage(const QString &path);
// Cuts text at the first delimiter: returns what precedes it, text keeps what follows.
QString FetchToken(QString &text, const QString &delimiter);
bool InRangeInt(std::int32_t value, std::int32_t minimum, std::int32_t maximum);
bool InRangeSingle(float value, float minimum, float maximum);
bool SameFloatByDigits(std::int32_t digits, float first, float second);
// Removes characters of code 32 or below (blanks and control characters) at both ends.
QString TrimBlanks(const QString &text);
// The locale's long time format without its time-zone field: the times the program shows are
// wall-clock times that belong to no zone.
QString LongTimeFormat(const QLocale &locale = QLocale::system());

// --- Base64 and scrambler ------------------------------------------------

std::int64_t Base64EncodeBuf(const char *source, char *destination, std::int64_t count);
QByteArray Base64Encode(const QByteArray &source);
// Lenient decoder: only whole groups of four, nothing validated, padding ends its own group.
std::int64_t Base64DecodeBuf(const char *source, char *destination, std::int64_t count);
QByteArray Base64Decode(const QByteArray &source);
QByteArray Encrypt(const QByteArray &value);
QByteArray Decrypt(const QByteArray &stored);
