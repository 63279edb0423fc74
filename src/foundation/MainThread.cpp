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

struct TPendingCall
{
    bool Done = false;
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
        [pending, fn] {
            {
                std::lock_guard guard(gLock);
                if (gReleased)
                    return;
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
            pending->Done = true;
            gWake.notify_all();
        },
        Qt::QueuedConnection);

    std::unique_lock guard(gLock);
    gWake.wait(guard, [&] { return pending->Done || gReleased; });
    if (pending->Failure)
        std::rethrow_exception(pending->Failure);
    return pending->Done;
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
