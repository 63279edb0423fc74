#include "TestSupport.h"

#include "CommonUnit.h"
#include "Globals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>

void ResetAppPaths()
{
    AppSupportDir.clear();
    ImagesDir.clear();
    BundlePath.clear();
    ContentsDir.clear();
    ResourcesDir.clear();
}

QByteArray ReadFileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void TempAppDirTest::SetUp()
{
    FDataHome = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(FDataHome->isValid());
    FHadDataHome = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    FOldDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", FDataHome->path().toLocal8Bit());
    ResetAppPaths();
    InitAppPaths();
    ASSERT_FALSE(AppSupportDir.isEmpty());
}

void TempAppDirTest::TearDown()
{
    ResetAppPaths();
    if (FHadDataHome)
        qputenv("XDG_DATA_HOME", FOldDataHome);
    else
        qunsetenv("XDG_DATA_HOME");
    FDataHome.reset();
}

QString TempAppDirTest::SupportPath(const QString &name) const
{
    return AppSupportDir + QLatin1Char('/') + name;
}

QByteArray TempAppDirTest::ReadSupportFile(const QString &name) const
{
    return ReadFileBytes(SupportPath(name));
}

void TempAppDirTest::WriteSupportFile(const QString &name, const QByteArray &bytes) const
{
    QFile file(SupportPath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

bool PumpUntil(const std::function<bool()> &Done, int TimeoutMs)
{
    QDeadlineTimer deadline(TimeoutMs);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}
