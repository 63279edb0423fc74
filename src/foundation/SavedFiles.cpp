#include "CommonUnit.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace {

QString FaultText(TReadFault fault)
{
    switch (fault) {
    case rfNotUtf8:
        return QStringLiteral("is not UTF-8 text");
    case rfLinesDropped:
        return QStringLiteral("held lines that could not be read");
    default:
        return QStringLiteral("could not be read at start");
    }
}

} // namespace

void KeepAsideBeforeSave(const QString &where, const QString &path, TReadFault &fault)
{
    if (fault == rfNone)
        return;
    if (QFileInfo::exists(path)) {
        QString aside = path + QStringLiteral(".unreadable");
        for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = path + QStringLiteral(".unreadable-%1").arg(n);
        QFile file(path);
        if (!file.rename(aside))
            throw std::runtime_error(QStringLiteral("cannot keep %1 aside: %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
        LogError(where, QStringLiteral("%1 %2; kept as %3").arg(path, FaultText(fault), aside));
    }
    fault = rfNone;
}

QByteArray Utf8FileBytes(const QString &text)
{
    QString written = text;
    written.replace(QChar(u'\0'), QChar::ReplacementCharacter);
    return Utf8ByteOrderMark.toByteArray() + written.toUtf8();
}
