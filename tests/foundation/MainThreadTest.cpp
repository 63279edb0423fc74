/*
 * Tests SynchronizeCall, which a worker thread uses to run a function on the main thread and block
 * until it finishes. It returns true when the function ran. Each test resets the call machinery
 * first and then starts a worker. The main thread pumps events with PumpUntil until the worker
 * flags that it is done. ReleaseSynchronizeCalls wakes waiting workers with false, and later calls
 * return false at once until the next reset.
 */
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
        // The function can run only because the main thread is pumping events in PumpUntil below;
        // the worker stays blocked here until then.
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
            // The exception is thrown on the main thread but surfaces here, in the worker that
            // waited.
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
    // The short sleep after this gives the worker time to queue its call and wait before the
    // release.
    while (!started)
        std::this_thread::yield();
    // The main thread does not pump events: it releases, as at shut-down.
    QThread::msleep(20);
    ReleaseSynchronizeCalls();
    worker.join();
    EXPECT_FALSE(result);
    EXPECT_FALSE(SynchronizeCall([&] { ran = true; })); // later calls return at once

    // The call still queued never runs, not even after a new start: its worker is gone.
    ResetSynchronizeCalls();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(SynchronizeCall, AReleaseDuringTheCallWaitsForItToFinish)
{
    ResetSynchronizeCalls();
    std::atomic<bool> finished{false};
    bool result = false;
    int value = 0;
    std::thread worker([&] {
        int local = 0; // the call writes into the worker's stack
        result = SynchronizeCall([&] {
            // Releasing from inside the running call does not abandon it: the worker still waits
            // for it to end, so local is 42 and result is true.
            ReleaseSynchronizeCalls(); // shut-down begins inside the call
            local = 42;
        });
        value = local;
        finished = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(value, 42);
    // Leaves the machinery started for the tests that follow.
    ResetSynchronizeCalls();
}
