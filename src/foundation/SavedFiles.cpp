#include "CommonUnit.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <stdexcept>
#include <unistd.h>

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

// QSaveFile words a file it may not replace in its own terms ("is not writable"); asked the
// same question, the system says why.
QString OpenFailure(const QString &path, const QSaveFile &file)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.exists() ? path : info.absolutePath());
    if (::access(target.constData(), W_OK) != 0)
        return qt_error_string(errno);
    return file.errorString();
}

// Writes every byte and flushes them: a short write reports no reason until the next one fails.
bool WriteEvery(QFileDevice &file, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += written;
    }
    return file.flush();
}

// Copies the bytes that a link leads to into a new file at aside. Returns an empty text, or the
// system's reason; a copy not made whole is removed.
QString CopyAside(const QString &path, const QString &aside)
{
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return source.errorString();
    // Never through a link that stands at that name by now, never over a file.
    QFile copy(aside);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return copy.errorString();
    QString failure;
    if (!WriteEvery(copy, bytes))
        failure = copy.errorString();
    else if (::fsync(copy.handle()) != 0) // on disk before the save replaces what it copies
        failure = qt_error_string(errno);
    if (!failure.isEmpty()) {
        // The copy's own remove() would first flush the bytes that found no room, fail again
        // and leave the file: it goes by its name.
        copy.close();
        QFile::remove(aside);
    }
    return failure;
}

} // namespace

void KeepAsideBeforeSave(const QString &where, const QString &path, TReadFault &fault)
{
    if (fault == rfNone)
        return;
    const QFileInfo info(path);
    if (info.exists()) {
        QString aside = path + QStringLiteral(".unreadable");
        for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
            aside = path + QStringLiteral(".unreadable-%1").arg(n);
        QString failure;
        if (info.isSymLink() && info.isFile()) {
            // A link (a dotfile kept elsewhere) stays in place and the save writes through it,
            // as every save does: the bytes it leads to are what is kept.
            failure = CopyAside(path, aside);
        } else {
            QFile file(path);
            if (!file.rename(aside))
                failure = file.errorString();
        }
        if (!failure.isEmpty())
            throw std::runtime_error(
                QStringLiteral("cannot keep %1 aside: %2").arg(path, failure).toStdString());
        LogError(where, QStringLiteral("%1 %2; kept as %3").arg(path, FaultText(fault), aside));
    }
    fault = rfNone;
}

QString SaveWholeFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot write %1: %2").arg(path, OpenFailure(path, file));
    // Every byte is written and flushed before the commit, which would put the new file in
    // place even when its last buffered bytes found no room. An uncommitted file is discarded.
    if (!WriteEvery(file, bytes) || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return QString();
}

QByteArray Utf8FileBytes(const QString &text)
{
    QString written = text;
    written.replace(QChar(u'\0'), QChar::ReplacementCharacter);
    return Utf8ByteOrderMark.toByteArray() + written.toUtf8();
}
