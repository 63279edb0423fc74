#include "CommonUnit.h"

#include <QImageReader>

#include <cmath>

void LoadBitmapFromResource(const QString &resourceName, QImage &bitmap)
{
    try {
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
    if (text.isEmpty() || delimiter.isEmpty())
        return QString();
    const qsizetype at = text.indexOf(delimiter, 0, Qt::CaseSensitive);
    if (at < 0) {
        QString result;
        result.swap(text);
        return result;
    }
    QString result = text.left(at);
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
    return QString::number(double(first), 'f', digits) == QString::number(double(second), 'f', digits);
}

QString TrimBlanks(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= 32)
        ++start;
    while (end > start && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(start, end - start);
}

QString LongTimeFormat(const QLocale &locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (quoted || c != QLatin1Char('t'))
            result.append(c);
    }
    return result.trimmed();
}
