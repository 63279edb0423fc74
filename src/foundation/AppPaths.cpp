#include "CommonUnit.h"
#include "Globals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

namespace {

void EnsureFolder(const QString &path)
{
    // QFileInfo follows symbolic links, so a link to a folder counts as the folder.
    if (!QFileInfo(path).isDir())
        QDir().mkpath(path);
}

} // namespace

QString AppSupportFolder()
{
    // The per-user data folder stands in for the user's Library folder.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dataHome.isEmpty() ? QString() : dataHome + QStringLiteral("/Tetravue");
}

void InitAppPaths()
{
    // Any failure simply ends the sequence: the log folder itself may be what failed.
    try {
        const QString folder = AppSupportFolder();
        if (folder.isEmpty())
            return;
        AppSupportDir = folder;
        EnsureFolder(AppSupportDir);
        BundlePath = GetAppBundlePath();
        ContentsDir = BundlePath + QStringLiteral("/Contents");
        ResourcesDir = ContentsDir + QStringLiteral("/Resources");
        ImagesDir = AppSupportDir + QStringLiteral("/Images");
        EnsureFolder(ImagesDir);
    } catch (...) {
    }
}

QString GetAppBundlePath()
{
    return GetAppBundlePath(QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                         : QString());
}

QString GetAppBundlePath(const QString &executablePath)
{
    QString result;
    const QStringList parts = executablePath.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty())
            continue;
        if (part.endsWith(QStringLiteral(".app"), Qt::CaseInsensitive))
            break;
        result += QLatin1Char('/') + part;
    }
    if (!result.isEmpty())
        result += QStringLiteral("/Tetravue.app");
    return result;
}
