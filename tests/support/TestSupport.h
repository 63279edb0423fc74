#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

class QLabel;

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << '"';
}
inline void PrintTo(const QVariant &value, std::ostream *os)
{
    *os << value.typeName() << ' ' << value.toString().toStdString();
}

// A fresh per-user data folder for one test: XDG_DATA_HOME points at a temporary folder, the
// process-wide paths are cleared and InitAppPaths runs again. Restores everything afterwards.
class TempAppDirTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString SupportPath(const QString &name) const;
    QByteArray ReadSupportFile(const QString &name) const;
    void WriteSupportFile(const QString &name, const QByteArray &bytes) const;

    std::unique_ptr<QTemporaryDir> FDataHome;

private:
    QByteArray FOldDataHome;
    bool FHadDataHome = false;
};

// Sets TZ for its lifetime; local times follow at once.
class TScopedTimeZone
{
public:
    explicit TScopedTimeZone(const char *zone);
    ~TScopedTimeZone();
    TScopedTimeZone(const TScopedTimeZone &) = delete;
    TScopedTimeZone &operator=(const TScopedTimeZone &) = delete;

private:
    QByteArray FOldZone;
    bool FHadZone;
};

// Reads a whole file; empty when it cannot be read.
QByteArray ReadFileBytes(const QString &path);
void ResetAppPaths();

// Locale and time-zone data are read once per process: a case that needs another LC_ALL runs
// again in a child of this test program. RunInChildProcess runs the cases that Filter names (a
// GoogleTest filter) with Environment ("NAME=value" entries) added to this process's own, and
// passes when at least one case ran and all passed. The child sees InChildProcess() true.
testing::AssertionResult RunInChildProcess(const QString &Filter, const QStringList &Environment);
bool InChildProcess();

// Processes events until Done holds; false when it still does not after TimeoutMs.
bool PumpUntil(const std::function<bool()> &Done, int TimeoutMs = 20000);

// Texts from outside that a label would take for markup, or that markup would change.
QStringList MarkupTexts();
// Whether a label shows its text as it stands, not as markup (Qt's rule for its text format).
bool ShowsPlainText(const QLabel &label);
