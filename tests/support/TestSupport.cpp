/*
 * Support code for the test programs: reading and writing whole files, scoping the TZ and
 * XDG_DATA_HOME variables, pumping events, catching calls that hang, and rerunning a case in a
 * child of the same test program. TempAppDirTest shares the process-wide path strings with the
 * code under test: SetUp clears them and lets InitAppPaths fill them again, and TearDown clears
 * them before the temporary folder goes. A case that needs failing writes first calls
 * RunWithOwnMounts. Only in the child where that returns true does it build a TFailingFolder,
 * check Mounted, and then call Break and Mend in turn.
 */
#include "TestSupport.h"

#include "CommonUnit.h"
#include "Globals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// SetUp's InitAppPaths call starts from these empty values, and TearDown clears them so that none
// still points into the deleted temporary folder.
void ResetAppPaths()
{
    AppSupportDir.clear();
    ImagesDir.clear();
    BundlePath.clear();
    ContentsDir.clear();
    ResourcesDir.clear();
}

// Both the value and whether TZ was set at all are kept, because an unset TZ and an empty one
// differ; tzset makes the C library read TZ again at once.
TScopedTimeZone::TScopedTimeZone(const char *zone)
    : FOldZone(qgetenv("TZ")), FHadZone(qEnvironmentVariableIsSet("TZ"))
{
    qputenv("TZ", zone);
    tzset();
}

TScopedTimeZone::~TScopedTimeZone()
{
    // Returns to the exact earlier state: unset if TZ was unset, or else the saved value, followed
    // by tzset again.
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

void WriteFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A fatal assertion here returns only from this helper, so the calling case goes on unless it
    // checks HasFatalFailure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray Utf16Bytes(const QByteArray &utf8)
{
    const QString text = QString::fromUtf8(utf8);
    // Copies the QString's UTF-16 code units raw, two bytes each, in the host's byte order; "é" is
    // two UTF-8 bytes and gives one unit, so two bytes here as well.
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

QByteArray RandomBytes(int count, quint32 seed)
{
    // A fixed seed gives the same sequence every time, so the same count and seed rebuild the same
    // bytes when a case fails; bounded(256) yields 0 to 255.
    QRandomGenerator generator(seed);
    QByteArray bytes(count, '\0');
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

void TempAppDirTest::SetUp()
{
    // The folder exists before XDG_DATA_HOME points at it, and the old value is saved before it is
    // overwritten.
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
    // Goes last, after the variable is restored, so that nothing refers to the folder once it is
    // deleted.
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
    WriteFileBytes(SupportPath(name), bytes);
}

QString TempAppDirTest::ElsewherePath(const QString &name) const
{
    const QString folder = FDataHome->filePath(QStringLiteral("elsewhere"));
    // mkpath also succeeds when the folder already exists, so repeated calls are fine.
    EXPECT_TRUE(QDir().mkpath(folder));
    return folder + QLatin1Char('/') + name;
}

QString TempAppDirTest::WriteLinkedSupportFile(const QString &name, const QByteArray &bytes) const
{
    const QString target = ElsewherePath(name);
    WriteFileBytes(target, bytes);
    // On Unix this makes a symbolic link; it fails if something already stands at the support
    // path.
    EXPECT_TRUE(QFile::link(target, SupportPath(name)));
    return target;
}

bool PumpUntil(const std::function<bool()> &Done, int TimeoutMs)
{
    // Done is checked before the deadline on each pass, so a condition that already holds returns
    // true even with TimeoutMs 0; each pass processes events for at most 10 ms.
    QDeadlineTimer deadline(TimeoutMs);
    while (!Done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

void ExpectReturns(const char *What, std::function<void()> Work, std::chrono::milliseconds Guard)
{
    // The worker holds its own share of the promise, so the promise lives as long as the thread
    // does.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> returned = done->get_future();
    std::thread worker([done, work = std::move(Work)] {
        work();
        done->set_value();
    });
    // First Guard, then up to 60 seconds more. A thread that is still stuck cannot be joined, and
    // destroying a joinable std::thread calls terminate, so _Exit ends the program without running
    // destructors.
    if (returned.wait_for(Guard) != std::future_status::ready) {
        ADD_FAILURE() << What << " did not return within " << Guard.count() << " ms";
        if (returned.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << What << " never returned";
            // The report goes through a pipe when the program runs as a child: flushed, or lost.
            std::fflush(stdout);
            std::_Exit(1);
        }
    }
    worker.join();
}

int CurrentThreadId()
{
    // The kernel's id for the thread, which names its entry under /proc/self/task.
    return int(::gettid());
}

bool WaitUntilPollingForEver(int Thread)
{
    // A blocked thread shows the call it waits in, as its number and arguments; one that runs
    // shows "running".
    const QByteArray path = "/proc/self/task/" + QByteArray::number(Thread) + "/syscall";
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        char text[256] = {};
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // At most 255 bytes are read, so the zeroed buffer always stays terminated for sscanf.
        const ssize_t size = ::read(fd, text, sizeof(text) - 1);
        ::close(fd);
        long call = -1;
        unsigned long fds = 0;
        unsigned long count = 0;
        unsigned long limit = 0;
        // "running" does not parse, so only a blocked thread yields all four fields: the call
        // number and its first three arguments in hex, which for poll are the array, its count and
        // the timeout.
        const bool blocked =
            size > 0 && std::sscanf(text, "%ld %lx %lx %lx", &call, &fds, &count, &limit) == 4;
#ifdef SYS_poll
        // poll(descriptors, count, milliseconds): a negative limit is none.
        const int milliseconds = int(limit);
        // The timeout -1 reads as ffffffffffffffff and becomes -1 as an int; 3600 * 1000 ms is one
        // hour.
        if (blocked && call == SYS_poll && (milliseconds < 0 || milliseconds >= 3600 * 1000))
            return true;
#else
        // ppoll's limit is a structure in the thread's memory: any wait in it counts.
        if (blocked && call == SYS_ppoll)
            return true;
#endif
        // Gives up the processor and reads again. An unreadable file, such as the thread having
        // ended, returns false at once.
        std::this_thread::yield();
    }
    return false;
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
    // The child inherits this process's environment, plus the entries given.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each entry is split at its first '=': "LC_ALL=C" gives LC_ALL and C, and a value that holds
    // more '=' stays whole.
    for (const QString &entry : Environment)
        environment.insert(entry.section(QLatin1Char('='), 0, 0),
                           entry.section(QLatin1Char('='), 1));
    // Inserted after the entries, so the marker is always present even if an entry names the same
    // variable.
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=") + Filter});
    // Five minutes; a child that is still running is killed and its output reported.
    const bool finished = child.waitForFinished(300000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    const QString what = Environment.join(QLatin1Char(' ')) + QLatin1Char(' ') + Filter;
    if (!finished) {
        child.kill();
        child.waitForFinished();
        return testing::AssertionFailure() << what.toStdString() << ": did not finish\n"
                                           << output.toStdString();
    }
    // Exit code 0 with "0 tests" passed means the filter matched nothing, which counts as a
    // failure.
    if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0 ||
        output.contains(QStringLiteral("[  PASSED  ] 0 tests")))
        return testing::AssertionFailure() << what.toStdString() << ":\n" << output.toStdString();
    return testing::AssertionSuccess();
}

namespace {

// Present only in a child started by RunWithOwnMounts, and tells it to enter its namespace.
const char kOwnMountsVariable[] = "TETRAVUE_OWN_MOUNTS";

QString SystemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool WriteWhole(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A single write: a short one counts as failure.
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

// The texts a user namespace's maps need, made before a fork: the child may only call the system.
struct TUserMaps
{
    // uid_map format "inside outside count": root inside the namespace maps to the caller's own
    // id, one id only.
    QByteArray Uid = QByteArray("0 ") + QByteArray::number(::getuid()) + " 1";
    QByteArray Gid = QByteArray("0 ") + QByteArray::number(::getgid()) + " 1";
};

// Gives the calling process a mount namespace of its own whose mounts propagate nowhere; a user
// namespace as well where the system wants one for that. Returns 0 or the system's error.
int EnterOwnMountNamespace(const TUserMaps &maps)
{
    // A mount namespace alone is tried first. Only on EPERM is a user namespace added, which lets
    // an unprivileged process have one.
    if (::unshare(CLONE_NEWNS) != 0) {
        if (errno != EPERM || ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return errno;
        // The kernel requires setgroups to be denied before an unprivileged process may write
        // gid_map.
        if (!WriteWhole("/proc/self/setgroups", "deny") ||
            !WriteWhole("/proc/self/uid_map", maps.Uid) ||
            !WriteWhole("/proc/self/gid_map", maps.Gid))
            return errno;
    }
    // Makes every mount private, recursively, so that later mounts do not spread back to the
    // parent namespace.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : errno;
}

// Whether a process of ours may have its own mounts, tried in a fork of this one.
int OwnMountsRefused()
{
    // Tried in a fork so that this process keeps its namespaces; the folder serves only as a mount
    // point for the trial.
    const QTemporaryDir folder;
    const QByteArray path = QFile::encodeName(folder.path());
    const TUserMaps maps;
    const pid_t pid = ::fork();
    if (pid < 0)
        return errno;
    if (pid == 0) {
        int error = EnterOwnMountNamespace(maps);
        // The errno value, or 0 on success, travels back as the exit status.
        if (error == 0 && ::mount("tmpfs", path.constData(), "tmpfs", 0, "size=64k") != 0)
            error = errno;
        ::_exit(error);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return errno;
    // A child that died from a signal is reported as EINTR.
    return WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
}

} // namespace

bool RunWithOwnMounts()
{
    if (qEnvironmentVariableIsSet(kOwnMountsVariable)) {
        // In the rerun child the namespace is entered and true returned, so the case body goes on.
        if (const int error = EnterOwnMountNamespace(TUserMaps())) {
            ADD_FAILURE() << "no mount namespace of its own: " << SystemText(error).toStdString();
            return false;
        }
        return true;
    }
    if (InChildProcess()) {
        // A child started for another reason (a locale): the parent runs this case in its own.
        [] { GTEST_SKIP() << "runs in a child with mounts of its own"; }();
        return false;
    }
    if (const int error = OwnMountsRefused()) {
        [error] {
            GTEST_SKIP() << "the system refuses a mount namespace: "
                         << SystemText(error).toStdString();
        }();
        return false;
    }
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    // Reruns exactly this case, "Suite.Name", with the namespace variable set; its result becomes
    // this case's result, and false tells the caller to stop.
    EXPECT_TRUE(
        RunInChildProcess(QString::fromLatin1(test->test_suite_name()) + QLatin1Char('.') +
                              QString::fromLatin1(test->name()),
                          {QString::fromLatin1(kOwnMountsVariable) + QStringLiteral("=1")}));
    return false;
}

// A failed mount is stored, not asserted, so that Mounted can report it and the destructor skips
// the unmount.
TFailingFolder::TFailingFolder(const QString &Folder, TKind Kind)
    : FFolder(QFile::encodeName(Folder)), FKind(Kind)
{
    // Room for a case's files; Break takes the rest.
    if (::mount("tmpfs", FFolder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
        FMountError = errno;
}

TFailingFolder::~TFailingFolder()
{
    // MNT_DETACH detaches the mount even while files in it are still open.
    if (FMountError == 0)
        ::umount2(FFolder.constData(), MNT_DETACH);
}

testing::AssertionResult TFailingFolder::Mounted() const
{
    if (FMountError != 0)
        return testing::AssertionFailure() << "cannot mount over " << FFolder.constData() << ": "
                                           << SystemText(FMountError).toStdString();
    return testing::AssertionSuccess();
}

testing::AssertionResult TFailingFolder::Break()
{
    if (FKind == ReadOnly) {
        // Repeats NOSUID and NODEV with RDONLY, because the remount sets the mount's flags anew.
        if (::mount(nullptr, FFolder.constData(), nullptr,
                    MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
            return testing::AssertionFailure() << "cannot make " << FFolder.constData()
                                               << " read-only: " << SystemText(errno).toStdString();
        return testing::AssertionSuccess();
    }
    // The file system counts whole blocks: a file keeps the room left in its last one, so a
    // log that already holds a line still takes a few more.
    const QByteArray filler = FFolder + "/filler";
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return testing::AssertionFailure()
               << "cannot make " << filler.constData() << ": " << SystemText(errno).toStdString();
    // Writes 4096-byte blocks until a write returns 0 or -1; the last short write takes whatever
    // room is left.
    const QByteArray block(4096, '\0');
    ssize_t written = 0;
    while ((written = ::write(fd, block.constData(), size_t(block.size()))) > 0) {
    }
    const int error = errno;
    ::close(fd);
    // Only a stop with ENOSPC proves the file system is full; any other stop fails.
    if (written == 0 || error != ENOSPC)
        return testing::AssertionFailure()
               << "cannot fill " << FFolder.constData() << ": " << SystemText(error).toStdString();
    return testing::AssertionSuccess();
}

testing::AssertionResult TFailingFolder::Mend()
{
    if (FKind == ReadOnly) {
        if (::mount(nullptr, FFolder.constData(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV,
                    nullptr) != 0)
            return testing::AssertionFailure() << "cannot make " << FFolder.constData()
                                               << " writable: " << SystemText(errno).toStdString();
        return testing::AssertionSuccess();
    }
    const QByteArray filler = FFolder + "/filler";
    // Deleting the filler frees its blocks, so writes succeed again.
    if (::unlink(filler.constData()) != 0)
        return testing::AssertionFailure()
               << "cannot remove " << filler.constData() << ": " << SystemText(errno).toStdString();
    return testing::AssertionSuccess();
}

QStringList MarkupTexts()
{
    // A tag, a script opener with quotes and a backslash, a line break, an entity, and a lone '<'.
    return {QStringLiteral("<b>bold</b>"), QStringLiteral("<script>\"\\'"),
            QStringLiteral("a<br>b"), QStringLiteral("&lt;"), QStringLiteral("I <3 it")};
}

bool ShowsPlainText(const QLabel &label)
{
    // PlainText always shows the text as it stands, and AutoText does too when Qt::mightBeRichText
    // says no; RichText and MarkdownText never do.
    return label.textFormat() == Qt::PlainText ||
           (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(label.text()));
}
