#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *os)
{
    *os << '"' << bytes.toStdString() << '"';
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

// Reads a whole file; empty when it cannot be read.
QByteArray ReadFileBytes(const QString &path);
void ResetAppPaths();

// Processes events until Done holds; false when it still does not after TimeoutMs.
bool PumpUntil(const std::function<bool()> &Done, int TimeoutMs = 20000);
