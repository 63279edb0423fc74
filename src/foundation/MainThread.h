#pragma once

// Synchronous calls from a worker thread into the main thread.

#include <functional>

// Runs fn on the main thread and waits until it has returned. On the main thread itself fn
// runs at once. Returns false, without running fn, once calls have been released for
// shut-down: a worker then never waits on an event loop that has ended nor reaches an
// object that is being destroyed. What fn throws is rethrown in the calling thread.
bool SynchronizeCall(const std::function<void()> &fn);

// Called on the main thread when the application is closing: wakes every waiting worker,
// drops calls not yet run, and makes every later call return false at once.
void ReleaseSynchronizeCalls();
// Undoes ReleaseSynchronizeCalls; for a process that starts the application again (tests).
void ResetSynchronizeCalls();
bool SynchronizeCallsReleased();
