#pragma once

// Reading JSON answers of the video site by path.

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

// The value at a path such as "title.runs[0].text" or "[0].itemSectionRenderer.contents";
// undefined when a step is missing or meets a value of the wrong kind.
QJsonValue FindValue(const QJsonValue &root, QStringView path);

// A value as text: a string as it is, a number or a Boolean as JSON writes it; objects,
// arrays, null and undefined give the empty string.
QString JsonText(const QJsonValue &value);

// Any JSON text, a bare string or number included; nothing for text that is not JSON.
std::optional<QJsonValue> ParseJSONValue(const QString &text);
