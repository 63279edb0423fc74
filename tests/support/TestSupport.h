#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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
    // A path outside the support folder, in a folder that exists.
    QString ElsewherePath(const QString &name) const;
    // A file of the support folder kept elsewhere, as a managed dotfile is: the bytes go to
    // ElsewherePath(name) and a symbolic link to it stands at name. Returns the link's target.
    QString WriteLinkedSupportFile(const QString &name, const QByteArray &bytes) const;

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
// Replaces a file with the bytes (through a link where one stands), failing the test if it cannot.
void WriteFileBytes(const QString &path, const QByteArray &bytes);
// The text of UTF-8 bytes as UTF-16 (little-endian, no byte-order mark of its own).
QByteArray Utf16Bytes(const QByteArray &utf8);
// Count bytes of any value, the same for the same seed.
QByteArray RandomBytes(int count, quint32 seed);
void ResetAppPaths();

// Locale and time-zone data are read once per process: a case that needs another LC_ALL runs
// again in a child of this test program. RunInChildProcess runs the cases that Filter names (a
// GoogleTest filter) with Environment ("NAME=value" entries) added to this process's own, and
// passes when at least one case ran and all passed. The child sees InChildProcess() true.
testing::AssertionResult RunInChildProcess(const QString &Filter, const QStringList &Environment);
bool InChildProcess();

// A folder where writes fail, for a case that runs in a child of its test program with a mount
// namespace of its own (see RunWithOwnMounts), so that no mount reaches the machine or another
// test. It mounts a small empty file system over the folder, where the case puts its files;
// Break then takes its last free block (Full) or makes it read-only (ReadOnly), and Mend makes
// it take files again. The folder's own contents come back when it is destroyed.
class TFailingFolder
{
public:
    enum TKind : std::uint8_t
    {
        Full,
        ReadOnly
    };
    TFailingFolder(const QString &Folder, TKind Kind);
    ~TFailingFolder();
    TFailingFolder(const TFailingFolder &) = delete;
    TFailingFolder &operator=(const TFailingFolder &) = delete;

    testing::AssertionResult Mounted() const;
    testing::AssertionResult Break();
    testing::AssertionResult Mend();

private:
    QByteArray FFolder;
    TKind FKind;
    int FMountError = 0;
};

// In the parent: runs the current case again in a child of this test program with a mount
// namespace of its own, and returns false (the case is then done: passed, failed, or skipped
// with the reason when the system refuses such a namespace). In that child: returns true.
bool RunWithOwnMounts();

// Processes events until Done holds; false when it still does not after TimeoutMs.
bool PumpUntil(const std::function<bool()> &Done, int TimeoutMs = 20000);

// Runs Work on a thread of its own and waits for its end. Work that has not come back within
// Guard fails the case; one that still has not a minute later is a hang, which nothing can stop:
// the test program ends.
void ExpectReturns(const char *What, std::function<void()> Work,
                   std::chrono::milliseconds Guard = std::chrono::seconds(60));

// The calling thread's id in the system, for WaitUntilPollingForEver.
int CurrentThreadId();
// Waits until the thread is blocked in poll() without a time limit (or one of an hour or more):
// a wait that only its descriptors end. False after a generous deadline.
bool WaitUntilPollingForEver(int Thread);

// Texts from outside that a label would take for markup, or that markup would change.
QStringList MarkupTexts();
// Whether a label shows its text as it stands, not as markup (Qt's rule for its text format).
bool ShowsPlainText(const QLabel &label);
