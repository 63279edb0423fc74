#include "MainThread.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

TEST(SynchronizeCall, RunsOnTheMainThreadAndWaits)
{
    ResetSynchronizeCalls();
    std::atomic<bool> finished{false};
    bool ranOnMain = false;
    bool result = false;
    std::thread worker([&] {
        result = SynchronizeCall([&] { ranOnMain = QThread::currentThread() == qApp->thread(); });
        finished = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(ranOnMain);
}

TEST(SynchronizeCall, FailureIsRethrownInTheWorker)
{
    ResetSynchronizeCalls();
    std::atomic<bool> finished{false};
    bool caught = false;
    std::thread worker([&] {
        try {
            SynchronizeCall([] { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error &) {
            caught = true;
        }
        finished = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(caught);
}

TEST(SynchronizeCall, ReleaseWakesAWaitingWorkerWithoutRunningTheCall)
{
    ResetSynchronizeCalls();
    std::atomic<bool> started{false};
    std::atomic<bool> ran{false};
    bool result = true;
    std::thread worker([&] {
        started = true;
        result = SynchronizeCall([&] { ran = true; });
    });
    while (!started)
        std::this_thread::yield();
    // The main thread does not pump events: it releases, as at shut-down.
    QThread::msleep(20);
    ReleaseSynchronizeCalls();
    worker.join();
    QCoreApplication::processEvents(); // the queued call, if delivered now, must not run
    EXPECT_FALSE(result);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(SynchronizeCall([&] { ran = true; })); // later calls return at once
    EXPECT_FALSE(ran);
    ResetSynchronizeCalls();
}
