#pragma once

// Folders, logs, small helpers, Base64 and the option-value scrambler.

#include "SharedTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>

// --- folders -------------------------------------------------------------

// The per-user data folder (AppSupportDir once InitAppPaths has run); empty when there is no
// data home. Needs no application object.
QString AppSupportFolder();
// Sets the process-wide folder paths and creates the per-user folders. Fails silently.
void InitAppPaths();
// The bundle path derived from the running executable's path.
QString GetAppBundlePath();
QString GetAppBundlePath(const QString &executablePath);

// --- files the program rewrites ------------------------------------------

// Why a file read at start must not be replaced as it stands.
enum class TReadFault : std::uint8_t
{
    rfNone,
    rfUnreadable,  // it could not be read at all
    rfNotUtf8,     // its bytes are no UTF-8 text
    rfLinesDropped // the reader passed over lines it could not make sense of
};
using enum TReadFault;

// Before the first save over a file that was not read whole: renames it aside, byte for byte,
// as "<path>.unreadable" (numbered when taken by anything, a link to nowhere included), logs
// one line under the where-text that names the copy and says why, and clears the fault. A
// symbolic link to a file stays, for the save to write through: the bytes it leads to are
// copied into a new file of that name instead. Throws std::runtime_error with the system's
// reason when the file cannot be moved or copied; the fault then stays for the next save.
void KeepAsideBeforeSave(const QString &where, const QString &path, TReadFault &fault);
// Replaces a file with the bytes through QSaveFile: the old file stays whole unless the new
// one was written completely. Returns an empty text, or "cannot write <path>: " and the
// system's reason.
QString SaveWholeFile(const QString &path, const QByteArray &bytes);
// The bytes of a text file the program writes: the byte-order mark, then the text in UTF-8,
// with a NUL character written as U+FFFD, as FromUtf8File reads it: a file of ours holds no NUL.
QByteArray Utf8FileBytes(const QString &text);

// --- logs ----------------------------------------------------------------

// Appends one entry to the log file of the given type. Returns false when the entry could
// not be written (no support folder, file not writable, disk full), and writes it to standard
// error instead; it never throws, so a failing log cannot take down the handler that reports
// another failure.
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
// The text on one line: each line break (CR LF, CR or LF) becomes a blank. For values that go
// where a line break would end them: an options-file entry, a request header.
QString OneLine(const QString &text);
// "%.Nf" as files and pages keep numbers: ASCII digits and minus, with the locale's decimal
// separator as the only local part. A value that rounds to zero is written without a sign.
QString FormatFixed(double value, std::int32_t digits, const QLocale &locale = QLocale::system());
// Reads what FormatFixed writes, with the locale's decimal separator or a full stop, and else
// the locale's own notation. False for what is no finite single-precision number (nan, inf).
bool TryStrToSingle(const QString &text, float &value, const QLocale &locale = QLocale::system());
// The UTF-8 byte-order mark that begins the files the program writes.
inline constexpr QByteArrayView Utf8ByteOrderMark("\xEF\xBB\xBF");
// UTF-8 bytes as they stand: a byte-order mark at the start is a character of the text too
// (QString::fromUtf8 drops it).
QString FromUtf8AsIs(QByteArrayView bytes);
// The text of a UTF-8 file: a byte-order mark at its start belongs to the file and is dropped,
// once; a second one is the text's own first character. Bytes that are no text become U+FFFD:
// a byte that is no UTF-8, a cut sequence, and a NUL (a UTF-16 file without its mark reads as
// ASCII between NULs). Whole, when given, tells whether there were none.
QString FromUtf8File(const QByteArray &bytes, bool *whole = nullptr);
// Splits a text into lines at CR LF, a lone CR or LF, whichever a file was written with.
QStringList SplitLines(const QString &text);
// Removes characters of code 32 or below (blanks and control characters) at both ends.
QString TrimBlanks(const QString &text);
// Scheme, host and port of an address, with the scheme's own port where it names none, so that
// "https://h/" and "https://h:443/" are one origin.
QString OriginOf(const QUrl &url);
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
