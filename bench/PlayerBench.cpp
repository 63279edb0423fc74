// How long a page event takes to reach its receiver's method.
//
// PageNavigationToMethod: from the page's navigation to the scheme (its own clock, taken just
// before it navigates) to the method running on the main thread, with a real web view.
// ScriptToMethod: from running a script that makes the page navigate to the method, the same
// road plus the way into the page. HookToMethod: from the navigation hook to the method, on a
// fake web view: the application's own share (decoding, bus, worker, call into the main thread).
// Each repetition is one event; read the median.

#include "FakeWebBrowser.h"
#include "LocalPageServer.h"
#include "SimpleGateUnit.h"
#include "WebBenchSupport.h"

#include <QApplication>
#include <QDeadlineTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace {

double WallMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(system_clock::now().time_since_epoch()).count();
}

class TBenchReceiver : public TPageReceiver
{
public:
    void Answered(std::int32_t) { ++Answers; }
    void Ping(std::int32_t N)
    {
        LastN = N;
        ReceivedAt = std::chrono::steady_clock::now();
    }
    void Stamp(std::int32_t N, const QString &PageTimeMs)
    {
        LastN = N;
        DelayMs = WallMs() - QLocale::c().toDouble(PageTimeMs);
    }

    const TPageMethods &PageMethods() const override
    {
        static const TPageMethods methods{
            PageMethod(QStringLiteral("Answered"), &TBenchReceiver::Answered),
            PageMethod(QStringLiteral("Ping"), &TBenchReceiver::Ping),
            PageMethod(QStringLiteral("Stamp"), &TBenchReceiver::Stamp),
        };
        return methods;
    }

    int Answers = 0;
    std::int32_t LastN = 0;
    std::chrono::steady_clock::time_point ReceivedAt;
    double DelayMs = 0;
};

// Runs the event loop until event N has reached the receiver; false after ten seconds.
bool WaitForEvent(const TBenchReceiver &receiver, std::int32_t n)
{
    QDeadlineTimer deadline(10000);
    while (receiver.LastN != n) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    return true;
}

// The real web view with the test page, made once for all benchmarks.
struct TRealPage
{
    TBenchReceiver Receiver;
    TWebEngineBrowser Browser;
    TSimpleGate Gate{&Receiver, &Browser, GateScheme, 1};
};
TRealPage *gPage = nullptr;
std::int32_t gNext = 0;

void PageNavigationToMethod(benchmark::State &state)
{
    for (auto _ : state) {
        const std::int32_t n = ++gNext;
        gPage->Browser.page()->runJavaScript(QStringLiteral("stamped(%1)").arg(n));
        if (!WaitForEvent(gPage->Receiver, n)) {
            state.SkipWithError("the event did not arrive");
            break;
        }
        state.SetIterationTime(gPage->Receiver.DelayMs / 1000);
    }
}

void ScriptToMethod(benchmark::State &state)
{
    for (auto _ : state) {
        const std::int32_t n = ++gNext;
        const auto start = std::chrono::steady_clock::now();
        gPage->Browser.page()->runJavaScript(QStringLiteral("send('Ping(%1)')").arg(n));
        if (!WaitForEvent(gPage->Receiver, n)) {
            state.SkipWithError("the event did not arrive");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(gPage->Receiver.ReceivedAt - start).count());
    }
}

void HookToMethod(benchmark::State &state)
{
    TBenchReceiver receiver;
    TFakeWebBrowser browser;
    TSimpleGate gate(&receiver, &browser, GateScheme, 2);
    browser.Navigate(gate.PageURL(QStringLiteral("http://127.0.0.1:1/gate.html")));
    std::int32_t n = 0;
    for (auto _ : state) {
        ++n;
        const auto start = std::chrono::steady_clock::now();
        browser.PageSends(QStringLiteral("tetravue:Ping(%1)").arg(n));
        if (!WaitForEvent(receiver, n)) {
            state.SkipWithError("the event did not arrive");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(receiver.ReceivedAt - start).count());
    }
}

void OneEventEach(benchmark::internal::Benchmark *b)
{
    b->UseManualTime()->Iterations(1)->Repetitions(300)->ReportAggregatesOnly(true)->Unit(
        benchmark::kMicrosecond);
}

BENCHMARK(PageNavigationToMethod)->Apply(OneEventEach);
BENCHMARK(ScriptToMethod)->Apply(OneEventEach);
BENCHMARK(HookToMethod)->Apply(OneEventEach);

} // namespace

int main(int argc, char **argv)
{
    bench::SetWebViewEnvironment();
    // Chromium drops a frame's navigations beyond 200 in 10 seconds; the runs here send more.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") + " --disable-ipc-flooding-protection");
    benchmark::Initialize(&argc, argv);
    RegisterGateScheme();
    QApplication app(argc, argv);

    TLocalPageServer server(FixturePagesFolder());
    auto page = std::make_unique<TRealPage>();
    page->Browser.resize(640, 360);
    page->Browser.Navigate(page->Gate.PageURL(server.URL(QStringLiteral("gate.html"))));
    QDeadlineTimer deadline(30000);
    while (page->Receiver.Answers == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    if (page->Receiver.Answers == 0) {
        fprintf(stderr, "the test page did not load\n");
        return 1;
    }
    gPage = page.get();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gPage = nullptr;
    page.reset(); // the page goes before the application object
    return 0;
}
