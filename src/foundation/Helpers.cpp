/*
 * Holds small text, number and image helpers shared across the program. FormatFixed fixes the
 * written form of numbers; SameFloatByDigits compares two values through it, and TryStrToSingle
 * reads that form back. FromUtf8File and FromUtf8AsIs share one UTF-8 decoder set-up and differ in
 * how they treat a leading byte-order mark. SplitLines is the line splitter that OneLine builds
 * on.
 */
#include "CommonUnit.h"

#include <QFile>
#include <QImageReader>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <limits>

void LoadBitmapFromResource(const QString &resourceName, QImage &bitmap)
{
    try {
        // The ":/" prefix addresses Qt's compiled-in resources.
        const QImage image = ReadBuiltInImage(QStringLiteral(":/") + resourceName);
        if (!image.isNull())
            bitmap = image;
    } catch (...) {
    }
}

QImage ReadBuiltInImage(const QString &path)
{
    // Read as what it is: guessing the format would load every image plugin and its libraries
    // to ask each whether it knows the data, which costs the start of the program dearly.
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
}

QString FetchToken(QString &text, const QString &delimiter)
{
    // An empty text or delimiter returns empty and leaves text untouched.
    if (text.isEmpty() || delimiter.isEmpty())
        return QString();
    const qsizetype at = text.indexOf(delimiter, 0, Qt::CaseSensitive);
    // Without a delimiter, the whole text is returned and text is left empty: the swap moves the
    // contents without copying.
    if (at < 0) {
        QString result;
        result.swap(text);
        return result;
    }
    QString result = text.left(at);
    // The delimiter is removed along with the token: text "a,b,c" with "," returns "a" and keeps
    // "b,c".
    text.remove(0, at + delimiter.size());
    return result;
}

bool InRangeInt(std::int32_t value, std::int32_t minimum, std::int32_t maximum)
{
    return minimum <= value && value <= maximum;
}

bool InRangeSingle(float value, float minimum, float maximum)
{
    // Comparisons with NaN are false, so a NaN anywhere gives false.
    return minimum <= value && value <= maximum;
}

bool SameFloatByDigits(std::int32_t digits, float first, float second)
{
    if (digits <= 0)
        return false;
    // Compares the formatted texts, so 1.004 and 1.0049 at two digits both give "1.00" and count
    // as the same.
    return FormatFixed(double(first), digits) == FormatFixed(double(second), digits);
}

QString FormatFixed(double value, std::int32_t digits, const QLocale &locale)
{
    // Negative digit counts are treated as zero decimals.
    QString text = QString::number(value, 'f', std::max(0, digits));
    // Zero has no sign: -0.00001 and 0 are the same value at four decimals.
    if (text.startsWith(QLatin1Char('-')) &&
        std::all_of(text.cbegin() + 1, text.cend(), [](QChar c) { return c == u'0' || c == u'.'; }))
        text.remove(0, 1);
    // Only the point is localised: 3.14 becomes "3,14" in a locale with a decimal comma.
    const QString point = locale.decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}

bool TryStrToSingle(const QString &text, float &value, const QLocale &locale)
{
    const QString trimmed = text.trimmed();
    QString ascii = trimmed;
    const QString point = locale.decimalPoint();
    // Turns the locale's separator into a full stop first, so "3,5" in a decimal-comma locale
    // reads as 3.5 with the C locale.
    if (point != QLatin1String("."))
        ascii.replace(point, QStringLiteral("."));
    QLocale c = QLocale::c();
    // Rejecting group separators stops "1,000" from being read as a thousand.
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    double number = c.toDouble(ascii, &ok);
    if (!ok) {
        // What the locale itself writes, native digits and all, where Qt reads it back.
        QLocale own = locale;
        own.setNumberOptions(QLocale::RejectGroupSeparator);
        number = own.toDouble(trimmed, &ok);
    }
    // Values beyond float range are refused rather than becoming infinity: 1e39 exceeds the float
    // maximum of about 3.4e38.
    if (!ok || !std::isfinite(number) ||
        std::abs(number) > double(std::numeric_limits<float>::max()))
        return false;
    value = float(number);
    return true;
}

namespace {

QString DecodeUtf8(QByteArrayView bytes, bool &whole)
{
    // ConvertInitialBom keeps a leading mark as U+FEFF instead of skipping it; Stateless decodes
    // each call without state carried over from an earlier call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    // Any byte that is not UTF-8 sets the error and becomes U+FFFD in the text.
    whole = !decoder.hasError();
    return text;
}

} // namespace

QString FromUtf8AsIs(QByteArrayView bytes)
{
    bool whole = true;
    return DecodeUtf8(bytes, whole);
}

QString FromUtf8File(const QByteArray &bytes, bool *whole)
{
    // Qt's decoder would drop a mark at the start as well; here one was dropped already.
    bool valid = true;
    // Strips one mark here, so a second mark stays in the text as U+FEFF.
    QString text = DecodeUtf8(bytes.startsWith(Utf8ByteOrderMark)
                                  ? QByteArrayView(bytes).sliced(Utf8ByteOrderMark.size())
                                  : QByteArrayView(bytes),
                              valid);
    // A NUL makes the text not whole even when the UTF-8 itself was valid.
    const bool nul = text.contains(QChar(u'\0'));
    if (nul)
        text.replace(QChar(u'\0'), QChar::ReplacementCharacter);
    if (whole != nullptr)
        *whole = valid && !nul;
    return text;
}

QStringList SplitLines(const QString &text)
{
    // "\r\n" comes first in the alternation, so CR LF counts as one break, not two.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    return text.split(lineBreak);
}

QString OneLine(const QString &text)
{
    // Text without a break is returned as it is, with no split and join.
    if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
        return text;
    // "a\r\nb" becomes "a b"; two breaks in a row give two blanks.
    return SplitLines(text).join(QLatin1Char(' '));
}

QString TrimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Code 32 or below covers the space, tab, CR, LF and the other control characters; an
    // all-blank text gives an empty result.
    while (start < end && text[start].unicode() <= 32)
        ++start;
    while (end > start && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(start, end - start);
}

QString OriginOf(const QUrl &url)
{
    const int ownPort = url.scheme() == QLatin1String("https")  ? 443
                        : url.scheme() == QLatin1String("http") ? 80
                                                                : -1;
    return url.scheme() + QStringLiteral("://") + url.host() + QLatin1Char(':') +
           QString::number(url.port(ownPort));
}

QString LongTimeFormat(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        // Quote characters are kept, and only toggle whether the letters after them are literal.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        // Drops each unquoted "t", the time-zone field. The trim then removes the blank that
        // preceded it, as in "HH:mm:ss t".
        if (quoted || c != QLatin1Char('t'))
            result.append(c);
    }
    return result.trimmed();
}
