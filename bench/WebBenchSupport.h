#pragma once

// What the benchmarks with web views share.

#include <QByteArray>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <unistd.h>

namespace bench {

// Web views without a display, and, as root, without Chromium's sandbox, which refuses to run
// there. Before the application object.
inline void SetWebViewEnvironment()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

// Runs the event loop, as the program's own does, until Done holds; false after TimeoutMs.
// Done is checked every 2 ms.
inline bool RunUntil(const std::function<bool()> &Done, int TimeoutMs)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (Done())
            loop.quit();
    });
    check.start(2);
    QTimer::singleShot(TimeoutMs, &loop, &QEventLoop::quit);
    if (!Done())
        loop.exec();
    return Done();
}

} // namespace bench
