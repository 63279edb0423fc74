/*
 * Walks a parsed JSON value along a path of keys and bracketed indexes, turns a scalar value into
 * text, and parses any JSON text, bare scalars included. FindValue moves a cursor through the path
 * one step at a time: a dot is skipped, a bracket picks an array element, and any other run of
 * characters names an object key. Each step replaces the current value, and the first step that
 * cannot apply ends the walk with undefined.
 */
#include "JsonPath.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include <cmath>

// An empty path returns root itself. For "a.b[1]" on {"a":{"b":[5,7]}}, the key a is taken, the
// dot is skipped, the key b is taken, then index 1 gives 7.
QJsonValue FindValue(const QJsonValue &root, QStringView path)
{
    QJsonValue current = root;
    qsizetype at = 0;
    while (at < path.size()) {
        const QChar c = path[at];
        if (c == QLatin1Char('.')) {
            ++at;
        } else if (c == QLatin1Char('[')) {
            const qsizetype close = path.indexOf(QLatin1Char(']'), at);
            bool ok = false;
            // A missing ']' sets index to -1 and leaves ok false, so the path fails; "[]" and
            // "[x]" also fail to convert.
            const qsizetype index = close < 0 ? -1 : path.sliced(at + 1, close - at - 1).toLongLong(&ok);
            if (!ok || !current.isArray())
                return QJsonValue(QJsonValue::Undefined);
            const QJsonArray array = current.toArray();
            // A negative number such as "[-1]" converts, so it is refused here rather than counted
            // from the end.
            if (index < 0 || index >= array.size())
                return QJsonValue(QJsonValue::Undefined);
            current = array.at(index);
            at = close + 1;
        } else {
            // A key runs up to the next dot or bracket, so no key can contain either; repeated
            // dots are each skipped and never make an empty key.
            qsizetype end = at;
            while (end < path.size() && path[end] != QLatin1Char('.') && path[end] != QLatin1Char('['))
                ++end;
            if (!current.isObject())
                return QJsonValue(QJsonValue::Undefined);
            const QJsonObject object = current.toObject();
            const auto found = object.constFind(path.sliced(at, end - at));
            if (found == object.constEnd())
                return QJsonValue(QJsonValue::Undefined);
            current = *found;
            at = end;
        }
    }
    return current;
}

QString JsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Whole numbers below 9e15 in magnitude lie within a double's exact integer range and
        // print without a fraction: 3.0 gives "3". 2.5 gives "2.5", and 1e20 takes the shortest
        // 'g' form.
        if (std::trunc(number) == number && std::abs(number) < 9.0e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    default:
        return QString();
    }
}

std::optional<QJsonValue> ParseJSONValue(const QString &text)
{
    // QJsonDocument reads only objects and arrays at the top; wrapping the text in an array
    // reads any value, and the one-element test refuses "1, 2".
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson('[' + text.toUtf8() + ']', &error);
    // Empty text becomes "[]", an array with no element, so it also gives nothing.
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}
