#include "TestSupport.h"

#include "CommonUnit.h"
#include "Globals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTextDocument>

#include <ctime>

void ResetAppPaths()
{
    AppSupportDir.clear();
    ImagesDir.clear();
    BundlePath.clear();
    ContentsDir.clear();
    ResourcesDir.clear();
}

TScopedTimeZone::TScopedTimeZone(const char *zone)
    : FOldZone(qgetenv("TZ")), FHadZone(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

TScopedTimeZone::~TScopedTimeZone()
{
    if (FHadZone)
        qputenv("TZ", FOldZone);
    else
        qunsetenv("TZ");
    tzset();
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

namespace {
const char kChildVariable[] = "TETRAVUE_CHILD_TEST";
} // namespace

bool InChildProcess()
{
    return qEnvironmentVariableIsSet(kChildVariable);
}

testing::AssertionResult RunInChildProcess(const QString &Filter, const QStringList &Environment)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : Environment)
        environment.insert(entry.section(QLatin1Char('='), 0, 0),
                           entry.section(QLatin1Char('='), 1));
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + Filter});
    const bool finished = child.waitForFinished(300000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    const QString what = Environment.join(QLatin1Char(' ')) + QLatin1Char(' ') + Filter;
    if (!finished) {
        child.kill();
        child.waitForFinished();
        return testing::AssertionFailure() << what.toStdString() << ": did not finish\n"
                                           << output.toStdString();
    }
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
        output.contains(QStringLiteral("[  PASSED  ] 0 tests")))
        return testing::AssertionFailure() << what.toStdString() << ":\n" << output.toStdString();
    return testing::AssertionSuccess();
}

QStringList MarkupTexts()
{
    return {QStringLiteral("<b>bold</b>"), QStringLiteral("<script>\"\\'"),
            QStringLiteral("a<br>b"), QStringLiteral("&lt;"), QStringLiteral("I <3 it")};
}

bool ShowsPlainText(const QLabel &label)
{
    return label.textFormat() == Qt::PlainText ||
           (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(label.text()));
}
