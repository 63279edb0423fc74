// The real program as its own process: one copy per data folder, and the termination signals
// it handles. The copies run here as children of the test, on data folders of the test's own.

#include "InstanceLockUnit.h"
#include "MainFormUnit.h"
#include "ProgramFixture.h"
#include "ProgramUnit.h"
#include "TestSupport.h"
#include "YoutubeVideoFormUnit.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QWidget>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

inline void PrintTo(TInstanceLock::TState state, std::ostream *os)
{
    const char *names[] = {"Held", "HeldElsewhere", "Unavailable"};
    *os << names[int(state)];
}

namespace {

// Children start the web engine on a busy machine.
constexpr int kChildTimeoutMs = 120000;

// Whether the copy on Folder takes a call: it listens, and its event loop has ended the call.
bool TakesACall(const QString &Folder)
{
    QLocalSocket socket;
    socket.connectToServer(TInstanceLock::ServerName(Folder));
    return socket.waitForConnected(1000) &&
           (socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(1000));
}

// The program started from the build, on DataHome; its other per-user folders are in Elsewhere,
// and Environment ("NAME=value" entries) is added to this process's own. Its pages' outside
// hosts fail at once, so nothing reaches the internet.
class TProgramProcess
{
public:
    TProgramProcess(const QString &DataHome, const QString &Elsewhere,
                    const std::function<void()> &ChildSetup = {}, const QStringList &Environment = {})
        : FFolder(DataHome + QStringLiteral("/Tetravue"))
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &entry : Environment)
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), DataHome);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), Elsewhere + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), Elsewhere + QStringLiteral("/cache"));
        environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                           QStringLiteral("--proxy-server=127.0.0.1:9"));
        FProcess.setProcessEnvironment(environment);
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        if (ChildSetup)
            FProcess.setChildProcessModifier(ChildSetup);
        FProcess.start(QStringLiteral(TETRAVUE_PROGRAM), {});
    }
    ~TProgramProcess()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    TProgramProcess(const TProgramProcess &) = delete;
    TProgramProcess &operator=(const TProgramProcess &) = delete;

    // Until it holds its folder and its event loop runs, past its main window and its signal
    // handlers: then it takes a later start's call.
    bool WaitUntilRunning()
    {
        return PumpUntil([this] { return Running() && TakesACall(FFolder); }, kChildTimeoutMs);
    }
    bool WaitForEnd()
    {
        return PumpUntil([this] { return !Running(); }, kChildTimeoutMs);
    }
    bool Running() const { return FProcess.state() != QProcess::NotRunning; }
    testing::AssertionResult EndedWell() { return EndedWith(0); }
    testing::AssertionResult EndedWith(int status)
    {
        if (FProcess.exitStatus() == QProcess::NormalExit && FProcess.exitCode() == status)
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "status " << FProcess.exitCode() << ":\n"
                                           << Output().toStdString();
    }
    // Sends Signal and waits for the orderly end it asks for: status 0, the desktop saved.
    testing::AssertionResult ClosesOn(int signal)
    {
        Signal(signal);
        if (!WaitForEnd())
            return testing::AssertionFailure() << "still running";
        if (const testing::AssertionResult ended = EndedWell(); !ended)
            return ended;
        if (!ReadFileBytes(FFolder + QStringLiteral("/Tetravue.ini")).contains("\nMainFormLeft="))
            return testing::AssertionFailure() << "the desktop was not saved";
        return testing::AssertionSuccess();
    }
    QString Output() { return FOutput += QString::fromLocal8Bit(FProcess.readAll()); }
    void Signal(int signal) const { ::kill(pid_t(FProcess.processId()), signal); }
    void Kill() { FProcess.kill(); }
    pid_t Pid() const { return pid_t(FProcess.processId()); }
    const QString &Folder() const { return FFolder; }

private:
    QString FFolder;
    QProcess FProcess;
    QString FOutput;
};

// Every entry below Root: its kind, size, time of change and, for a file, its bytes.
QStringList Snapshot(const QString &Root)
{
    QStringList entries;
    const QDir root(Root);
    const auto add = [&](const QFileInfo &info) {
        QString entry = root.relativeFilePath(info.filePath()) + QLatin1Char(' ') +
                        info.lastModified().toString(Qt::ISODateWithMs);
        if (info.isFile())
            entry += QStringLiteral(" %1 ").arg(info.size()) +
                     QString::fromLatin1(QCryptographicHash::hash(ReadFileBytes(info.filePath()),
                                                                  QCryptographicHash::Sha256)
                                             .toHex());
        entries << entry;
    };
    add(QFileInfo(Root));
    QDirIterator it(Root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        add(QFileInfo(it.next()));
    entries.sort();
    return entries;
}

class ProgramProcessTest : public ProgramFixture
{
protected:
    QString DataHome() const { return FDataHome->path(); }

    QTemporaryDir FElsewhere;
};

} // namespace

// The copy that holds the folder is this process; the second start is the real program. It
// finds the copy's socket in the user's runtime folder where only the user can put one, else in
// the system's temporary folder, whatever temporary folder it was given.
TEST_F(ProgramProcessTest, ASecondStartBringsTheRunningCopyToTheFrontAndChangesNoFile)
{
    const QTemporaryDir runtime;
    const QTemporaryDir shared;
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    const QString otherTemp = FElsewhere.filePath(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(otherTemp));
    const struct
    {
        const char *Name;
        QString Runtime; // empty: none
        QString SocketFolder;
    } cases[] = {
        {"no runtime folder", QString(), QStringLiteral("/tmp")},
        {"a runtime folder", runtime.path(), runtime.path()},
        {"a runtime folder others can write to", shared.path(), QStringLiteral("/tmp")},
    };
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const bool hadRuntime = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] {
        if (hadRuntime)
            qputenv("XDG_RUNTIME_DIR", oldRuntime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    });
    Start();
    QWidget other;
    other.show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.Runtime));
        // With no mask, only the lock's own setting keeps other users from calling the copy.
        const mode_t mask = ::umask(0);
        const TInstanceLock lock(AppSupportDir);
        ::umask(mask);
        ASSERT_EQ(lock.State(), TInstanceLock::TState::Held) << lock.Error().toStdString();
        const QFileInfo socket(TInstanceLock::ServerName(AppSupportDir));
        EXPECT_EQ(socket.path(), c.SocketFolder);
        EXPECT_EQ(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions());
        const TInstanceListener listener(lock, &TProgram::BringToFront);
        ASSERT_TRUE(listener.Error().isEmpty()) << listener.Error().toStdString();
        // Both windows minimized, another one active.
        YoutubeVideoForm->showMinimized();
        MainForm->showMinimized();
        other.activateWindow();
        ASSERT_TRUE(PumpUntil([&] { return other.isActiveWindow(); }));
        ASSERT_TRUE(MainForm->isMinimized());
        const QStringList before = Snapshot(DataHome()) + Snapshot(FElsewhere.path());

        TProgramProcess second(DataHome(), FElsewhere.path(), {},
                               {QStringLiteral("TMPDIR=") + otherTemp});
        ASSERT_TRUE(second.WaitForEnd()) << second.Output().toStdString();
        EXPECT_TRUE(second.EndedWell());
        EXPECT_EQ(second.Output(), QString());
        ASSERT_TRUE(PumpUntil([] { return MainForm->isActiveWindow(); }));
        EXPECT_FALSE(MainForm->isMinimized());
        EXPECT_TRUE(YoutubeVideoForm->isVisible());
        EXPECT_FALSE(YoutubeVideoForm->isMinimized());
        EXPECT_EQ(Snapshot(DataHome()) + Snapshot(FElsewhere.path()), before);
    }
}

// A copy killed without its close leaves its lock file and its server's socket; neither holds
// the next start, which ends in order when asked.
TEST_F(ProgramProcessTest, AStartAfterACopyWasKilledRuns)
{
    {
        TProgramProcess killed(DataHome(), FElsewhere.path());
        ASSERT_TRUE(killed.WaitUntilRunning()) << killed.Output().toStdString();
        killed.Kill();
        ASSERT_TRUE(killed.WaitForEnd());
    }
    ASSERT_TRUE(QFileInfo::exists(SupportPath(QStringLiteral("Tetravue.lock"))));

    TProgramProcess next(DataHome(), FElsewhere.path());
    ASSERT_TRUE(next.WaitUntilRunning()) << next.Output().toStdString();
    EXPECT_EQ(TInstanceLock(AppSupportDir).State(), TInstanceLock::TState::HeldElsewhere);
    EXPECT_TRUE(next.ClosesOn(SIGTERM));
    EXPECT_FALSE(QFileInfo::exists(SupportPath(QStringLiteral("Tetravue.lock"))));
}

// A lock file removed by hand while a copy runs: a second start only calls that copy, which goes
// on answering at its own socket.
TEST_F(ProgramProcessTest, ALockFileRemovedWhileACopyRunsLetsNoSecondCopyIn)
{
    TProgramProcess first(DataHome(), FElsewhere.path());
    ASSERT_TRUE(first.WaitUntilRunning()) << first.Output().toStdString();
    ASSERT_TRUE(QFile::remove(SupportPath(QStringLiteral("Tetravue.lock"))));

    TProgramProcess second(DataHome(), FElsewhere.path());
    ASSERT_TRUE(second.WaitForEnd()) << second.Output().toStdString();
    EXPECT_TRUE(second.EndedWell());
    EXPECT_TRUE(first.WaitUntilRunning());
    EXPECT_TRUE(first.ClosesOn(SIGTERM));
}

TEST_F(ProgramProcessTest, CopiesOnOtherDataFoldersRunSideBySide)
{
    QTemporaryDir otherHome;
    TProgramProcess first(DataHome(), FElsewhere.path());
    TProgramProcess second(otherHome.path(), FElsewhere.path());
    for (TProgramProcess *copy : {&first, &second}) {
        ASSERT_TRUE(copy->WaitUntilRunning()) << copy->Output().toStdString();
        EXPECT_EQ(TInstanceLock(copy->Folder()).State(), TInstanceLock::TState::HeldElsewhere);
    }
    for (TProgramProcess *copy : {&first, &second})
        EXPECT_TRUE(copy->ClosesOn(SIGTERM));
}

// What the lock makes of the folder it finds. A lock file that a live copy holds keeps out
// every other start; one that no process holds, whatever it names, holds nothing. A copy that
// has its file open without the lock (it has made it and not locked it yet, or let it go and
// not removed it yet) may lose the folder to one start, but its next step lets no second in.
TEST_F(ProgramProcessTest, ALockFileHoldsTheFolderOnlyWhileItsCopyRuns)
{
    const QString lockPath = SupportPath(QStringLiteral("Tetravue.lock"));
    const QByteArray self = QByteArray::number(qint64(::getpid())) + '\n' +
                            QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n';
    int copy = -1; // that copy's descriptor
    const auto openAsCopy = [&] {
        WriteSupportFile(QStringLiteral("Tetravue.lock"), self);
        copy = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(copy, 0);
    };
    const struct
    {
        const char *Name;
        std::function<void()> Prepare;
        TInstanceLock::TState State;
        std::function<void()> CopyNextStep; // empty: no copy
    } cases[] = {
        {"no folder yet", [&] { ASSERT_TRUE(QDir(AppSupportDir).removeRecursively()); },
         TInstanceLock::TState::Held, {}},
        {"a lock file cut short", [&] { WriteSupportFile(QStringLiteral("Tetravue.lock"), ""); },
         TInstanceLock::TState::Held, {}},
        // The process number of a copy that ended, taken by a live process of the same name.
        {"a lock file nobody holds", [&] { WriteSupportFile(QStringLiteral("Tetravue.lock"), self); },
         TInstanceLock::TState::Held, {}},
        {"a lock file its copy has not locked yet", openAsCopy, TInstanceLock::TState::Held,
         [&] { EXPECT_NE(::flock(copy, LOCK_EX | LOCK_NB), 0) << "the copy holds the folder too"; }},
        // Removed late, as by hand while a copy runs.
        {"a lock file its copy has let go", openAsCopy, TInstanceLock::TState::Held,
         [&] { EXPECT_TRUE(QFile::remove(lockPath)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        c.Prepare();
        {
            const TInstanceLock lock(AppSupportDir);
            EXPECT_EQ(lock.State(), c.State) << lock.Error().toStdString();
            if (c.CopyNextStep)
                c.CopyNextStep();
            const TInstanceLock later(AppSupportDir);
            EXPECT_EQ(later.State(), TInstanceLock::TState::HeldElsewhere);
            EXPECT_TRUE(later.Error().isEmpty());
        }
        if (copy >= 0)
            ::close(std::exchange(copy, -1));
        EXPECT_FALSE(QFileInfo::exists(lockPath));
    }
    // Another path to the same folder calls the same copy.
    EXPECT_EQ(TInstanceLock::ServerName(AppSupportDir + QStringLiteral("/Images/..")),
              TInstanceLock::ServerName(AppSupportDir));
    EXPECT_NE(TInstanceLock::ServerName(AppSupportDir + QStringLiteral("/Images")),
              TInstanceLock::ServerName(AppSupportDir));
}

// A folder that cannot be locked keeps nobody out: the program runs as it did before the lock,
// and says why in its log, here on the terminal. Its close cannot save either, and says so.
TEST_F(ProgramProcessTest, AFolderThatCannotBeLockedRunsAsBefore)
{
    if (!RunWithOwnMounts())
        return;
    TFailingFolder folder(AppSupportDir, TFailingFolder::ReadOnly);
    ASSERT_TRUE(folder.Mounted());
    ASSERT_TRUE(folder.Break());
    const TInstanceLock lock(AppSupportDir);
    EXPECT_EQ(lock.State(), TInstanceLock::TState::Unavailable);
    EXPECT_EQ(lock.Error(), QStringLiteral("cannot lock ") + AppSupportDir + QStringLiteral(": not writable"));
    EXPECT_FALSE(TInstanceListener(lock, [] {}).Error().isEmpty());

    TProgramProcess copy(DataHome(), FElsewhere.path());
    const QString line = QStringLiteral("-ProgramMain:") + lock.Error() + QLatin1Char('\n');
    ASSERT_TRUE(PumpUntil([&] { return copy.Output().contains(line) || !copy.Running(); },
                          kChildTimeoutMs));
    ASSERT_TRUE(copy.Running()) << copy.Output().toStdString();
    copy.Signal(SIGTERM);
    ASSERT_TRUE(copy.WaitForEnd());
    EXPECT_TRUE(copy.EndedWith(1));
}

// A close by a signal that cannot save everything says why on the terminal besides the log, and
// ends with a failure status. Here the options file is a link into a folder that became
// read-only, while the log can still be written.
TEST_F(ProgramProcessTest, ACloseBySignalThatCannotSaveSaysWhyAndFails)
{
    if (!RunWithOwnMounts())
        return;
    const QString name = QStringLiteral("Tetravue.ini");
    TFailingFolder folder(QFileInfo(ElsewherePath(name)).path(), TFailingFolder::ReadOnly);
    ASSERT_TRUE(folder.Mounted());
    const QByteArray ini("\xEF\xBB\xBF[NonUI]\nPlayer1_Volume=20\n\n");
    const QString target = WriteLinkedSupportFile(name, ini);

    TProgramProcess copy(DataHome(), FElsewhere.path());
    ASSERT_TRUE(copy.WaitUntilRunning()) << copy.Output().toStdString();
    ASSERT_TRUE(folder.Break());
    copy.Signal(SIGTERM);
    ASSERT_TRUE(copy.WaitForEnd());
    EXPECT_TRUE(copy.EndedWith(1));
    const QString why = QStringLiteral("cannot write %1: Read-only file system").arg(SupportPath(name));
    const QString log = QString::fromUtf8(ReadSupportFile(QStringLiteral("Error.log")));
    EXPECT_TRUE(log.contains(why)) << log.toStdString();
    EXPECT_TRUE(copy.Output().contains(why)) << copy.Output().toStdString();
    EXPECT_EQ(ReadFileBytes(target), ini);
}

namespace {

// Whether the process has Signal in the signal set Key of its status ("SigIgn", "SigPnd", ...).
bool HasSignal(pid_t pid, const QByteArray &Key, int signal)
{
    const QByteArray status = ReadFileBytes(QStringLiteral("/proc/%1/status").arg(pid));
    const qsizetype at = status.indexOf("\n" + Key + ":\t");
    const unsigned long long mask =
        at < 0 ? 0 : status.mid(at + Key.size() + 3, 16).toULongLong(nullptr, 16);
    return (mask & (1ULL << (signal - 1))) != 0;
}

// Whether the system drops Signal sent to the process, or hands it to a handler of its own.
QString Disposition(pid_t pid, int signal)
{
    if (HasSignal(pid, "SigIgn", signal))
        return QStringLiteral("ignored");
    return HasSignal(pid, "SigCgt", signal) ? QStringLiteral("handled") : QStringLiteral("default");
}

// The processes below Root, each with its parent.
QMap<pid_t, pid_t> Descendants(pid_t Root)
{
    QMap<pid_t, pid_t> parents;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        // The parent's number follows the name in parentheses and the state.
        const QByteArray stat = ReadFileBytes(QStringLiteral("/proc/%1/stat").arg(entry));
        if (number && !stat.isEmpty())
            parents[pid] = pid_t(stat.mid(stat.lastIndexOf(')') + 4).split(' ').value(0).toInt());
    }
    QMap<pid_t, pid_t> below;
    for (auto it = parents.cbegin(); it != parents.cend(); ++it) {
        for (pid_t up = it.value(); up > 1; up = parents.value(up, 0)) {
            if (up == Root) {
                below[it.key()] = it.value();
                break;
            }
        }
    }
    return below;
}

// Alive, and not about to die: no fatal signal waits for it.
bool Living(pid_t pid)
{
    const QByteArray stat = ReadFileBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z")
        return false;
    for (const QByteArray &key : {QByteArrayLiteral("SigPnd"), QByteArrayLiteral("ShdPnd")}) {
        if (HasSignal(pid, key, SIGKILL) || HasSignal(pid, key, SIGHUP))
            return false;
    }
    return true;
}

} // namespace

// A termination signal ignored when the program started (SIGHUP under nohup, SIGINT in a
// shell's background job) stays ignored; the others close it in order, as a user's close does.
TEST_F(ProgramProcessTest, ASignalIgnoredAtStartStaysIgnored)
{
    const struct
    {
        const char *Name;
        int Ignored; // 0: none
        int Sent;
    } cases[] = {
        {"nothing ignored", 0, SIGHUP},
        {"under nohup", SIGHUP, SIGHUP},
        {"in a background job", SIGINT, SIGINT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const int ignored = c.Ignored;
        // Whatever this test program got (SIGHUP ignored when it runs under nohup), the copy
        // starts with only its case's signal ignored.
        TProgramProcess copy(DataHome(), FElsewhere.path(), [ignored] {
            for (const int signal : TTerminationWatcher::Signals)
                ::signal(signal, signal == ignored ? SIG_IGN : SIG_DFL);
        });
        ASSERT_TRUE(copy.WaitUntilRunning()) << copy.Output().toStdString();
        for (const int signal : TTerminationWatcher::Signals)
            EXPECT_EQ(Disposition(copy.Pid(), signal),
                      signal == c.Ignored ? QStringLiteral("ignored") : QStringLiteral("handled"))
                << signal;
        if (c.Ignored != 0) {
            // Dropped: the copy is still there to answer, and SIGTERM closes it.
            copy.Signal(c.Sent);
            EXPECT_TRUE(copy.WaitUntilRunning());
            EXPECT_TRUE(copy.ClosesOn(SIGTERM));
        } else {
            EXPECT_TRUE(copy.ClosesOn(c.Sent));
        }
        ASSERT_TRUE(QFile::remove(SupportPath(QStringLiteral("Tetravue.ini"))));
    }
}

// Under nohup, a closed terminal sends SIGHUP to the program's whole process group. The program
// ignores it, and so do its web engine's processes: none is in that group, so its pages live on
// without a reload.
TEST_F(ProgramProcessTest, AHangUpIgnoredAtStartReachesNoneOfItsWebEnginesProcesses)
{
    TProgramProcess copy(DataHome(), FElsewhere.path(), [] {
        ::setpgid(0, 0); // a group of its own, as a shell's job has
        for (const int signal : TTerminationWatcher::Signals)
            ::signal(signal, signal == SIGHUP ? SIG_IGN : SIG_DFL);
    });
    ASSERT_TRUE(copy.WaitUntilRunning()) << copy.Output().toStdString();
    // The four players' pages are in processes of their own, which the web engine's zygote
    // forks.
    QMap<pid_t, pid_t> helpers;
    ASSERT_TRUE(PumpUntil(
        [&] {
            helpers = Descendants(copy.Pid());
            return std::count(helpers.cbegin(), helpers.cend(), copy.Pid()) + 4 <= helpers.size();
        },
        kChildTimeoutMs));

    ASSERT_EQ(::kill(-copy.Pid(), SIGHUP), 0);
    // The copy takes a call; a process that got the signal would have ended long before.
    EXPECT_TRUE(copy.WaitUntilRunning());
    for (auto it = helpers.cbegin(); it != helpers.cend(); ++it)
        EXPECT_TRUE(Living(it.key())) << it.key();
    EXPECT_EQ(Descendants(copy.Pid()), helpers);
    EXPECT_TRUE(copy.ClosesOn(SIGTERM));
    EXPECT_FALSE(ReadSupportFile(QStringLiteral("Error.log")).contains("PageLost"));
}

// When the watcher goes, each signal gets back what it had: one ignored stays ignored.
TEST(TerminationWatcher, GivesEachSignalBackWhatItHad)
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction hangUp = {};
    struct sigaction terminate = {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignore, &hangUp), 0);
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &terminate), 0);
    const auto restore = qScopeGuard([&] { ::sigaction(SIGHUP, &hangUp, nullptr); });
    const auto handler = [](int signal) {
        struct sigaction now = {};
        ::sigaction(signal, nullptr, &now);
        return now.sa_handler;
    };
    {
        const TTerminationWatcher watcher;
        EXPECT_EQ(handler(SIGHUP), SIG_IGN);
        EXPECT_NE(handler(SIGTERM), terminate.sa_handler);
    }
    EXPECT_EQ(handler(SIGHUP), SIG_IGN);
    EXPECT_EQ(handler(SIGTERM), terminate.sa_handler);
}
