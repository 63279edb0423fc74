#include "MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>

namespace {

std::mutex gLock;
std::condition_variable gWake;
bool gReleased = false;

// One call posted to the main thread. Its function refers to the waiting worker's stack, so it
// may run only while that worker still waits: a call the worker gave up on is never run later,
// not even after a new start has reset the release.
struct TPendingCall
{
    enum TState { Waiting, Running, Done, Abandoned };
    TState State = Waiting;
    std::exception_ptr Failure;
};

} // namespace

bool SynchronizeCall(const std::function<void()> &fn)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (app == nullptr)
        return false;
    if (QThread::currentThread() == app->thread()) {
        if (SynchronizeCallsReleased())
            return false;
        fn();
        return true;
    }

    auto pending = std::make_shared<TPendingCall>();
    {
        std::lock_guard guard(gLock);
        if (gReleased)
            return false;
    }
    QMetaObject::invokeMethod(
        app,
        [pending, &fn] {
            {
                std::lock_guard guard(gLock);
                if (pending->State != TPendingCall::Waiting || gReleased) {
                    pending->State = TPendingCall::Abandoned;
                    gWake.notify_all();
                    return;
                }
                pending->State = TPendingCall::Running;
            }
            // Run outside the lock: fn may itself start or wait for other work. A failure is
            // handed back to the waiting worker rather than thrown into the event loop.
            std::exception_ptr failure;
            try {
                fn();
            } catch (...) {
                failure = std::current_exception();
            }
            std::lock_guard guard(gLock);
            pending->Failure = failure;
            pending->State = TPendingCall::Done;
            gWake.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock guard(gLock);
    // A call already running is waited for even after a release: it uses this thread's stack.
    gWake.wait(guard, [&] {
        return pending->State == TPendingCall::Done || pending->State == TPendingCall::Abandoned ||
               (gReleased && pending->State == TPendingCall::Waiting);
    });
    if (pending->State == TPendingCall::Waiting)
        pending->State = TPendingCall::Abandoned;
    if (pending->State != TPendingCall::Done)
        return false;
    if (pending->Failure)
        std::rethrow_exception(pending->Failure);
    return true;
}

void ReleaseSynchronizeCalls()
{
    std::lock_guard guard(gLock);
    gReleased = true;
    gWake.notify_all();
}

void ResetSynchronizeCalls()
{
    std::lock_guard guard(gLock);
    gReleased = false;
}

bool SynchronizeCallsReleased()
{
    std::lock_guard guard(gLock);
    return gReleased;
}
