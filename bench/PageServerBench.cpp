// How long a page takes to load from the page server while other local clients hold
// connections to it: 50 of them, half sending nothing and half sending a request head a byte
// every half second, each connecting again as soon as the server closes it. The page loads
// into a real web view through a new gate, as a player's Reset loads its own; the time runs
// from the navigation to the page's first event to its receiver, which follows the gate's
// answer to the page's load report.
//
// The reference is the same load in the same run with no such clients. "held_ms" and
// "free_ms" are the mean times, "ratio" held over free. The clients hold for at most 30 s in
// an iteration; "released_runs" counts the loads that came only after they had let go, and
// "cut_per_s" how often the server closed one of them, per second that they held.

#include "HoldingClients.h"
#include "LocalPageServer.h"
#include "PageServer.h"
#include "SimpleGateUnit.h"
#include "WebBenchSupport.h"
#include "WebBrowser.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHolders = 50;
constexpr auto kTrickleEvery = std::chrono::milliseconds(500);
constexpr auto kLongestHold = std::chrono::seconds(30);
constexpr int kLoadTimeoutMs = 120000;

using bench::RunUntil;

double MsSince(Clock::time_point from)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

class TLoadReceiver : public TPageReceiver
{
public:
    void Answered(std::int32_t) { Loaded = true; }
    const TPageMethods &PageMethods() const override
    {
        static const TPageMethods methods{
            PageMethod(QStringLiteral("Answered"), &TLoadReceiver::Answered),
        };
        return methods;
    }
    bool Loaded = false;
};

struct TView
{
    TLoadReceiver Receiver;
    TWebEngineBrowser Browser;
    std::unique_ptr<TSimpleGate> Gate;

    // Loads the page through a new gate, as a Reset does. While runs each turn of the wait;
    // false when the page did not load in time.
    bool Load(const QString &Url, const std::function<void()> &While = {})
    {
        Receiver.Loaded = false;
        Gate.reset();
        Gate = std::make_unique<TSimpleGate>(&Receiver, &Browser, GateScheme, 1);
        Browser.Navigate(Gate->PageURL(Url));
        return RunUntil(
            [&] {
                if (While)
                    While();
                return Receiver.Loaded;
            },
            kLoadTimeoutMs);
    }
};

TPageServer *gServer = nullptr;
TView *gView = nullptr;

void PageLoadWhileConnectionsHold(benchmark::State &state)
{
    const QString url = gServer->Url(QStringLiteral("/gate.html")).toString();
    double heldTotal = 0;
    double freeTotal = 0;
    int released = 0;
    double cut = 0;
    double holdSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        if (!gView->Load(url)) {
            state.SkipWithError("the page did not load");
            return;
        }
        const double freeMs = MsSince(start);

        auto holders = std::make_unique<THoldingClients>(gServer->Port(), kHolders, kTrickleEvery);
        const Clock::time_point holding = Clock::now();
        const auto letGo = [&] {
            cut += holders->Cut();
            holdSeconds += std::chrono::duration<double>(Clock::now() - holding).count();
            holders.reset();
        };
        // Until the server has closed each of them once and they all hold again; a server
        // that keeps them has them all by the end of this wait.
        RunUntil([&] { return holders->EachCut(); }, 3000);
        start = Clock::now();
        const bool loaded = gView->Load(url, [&] {
            if (holders && Clock::now() - start > kLongestHold)
                letGo();
        });
        const double heldMs = MsSince(start);
        const bool releasedFirst = holders == nullptr;
        if (holders)
            letGo();
        if (!loaded) {
            state.SkipWithError("the page did not load once the clients had let go");
            return;
        }
        released += releasedFirst ? 1 : 0;
        heldTotal += heldMs;
        freeTotal += freeMs;
        state.SetIterationTime(heldMs / 1000);
    }
    const double runs = double(state.iterations());
    state.counters["held_ms"] = heldTotal / runs;
    state.counters["free_ms"] = freeTotal / runs;
    state.counters["ratio"] = freeTotal > 0 ? heldTotal / freeTotal : 0;
    state.counters["released_runs"] = released;
    state.counters["cut_per_s"] = holdSeconds > 0 ? cut / holdSeconds : 0;
}

BENCHMARK(PageLoadWhileConnectionsHold)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    bench::SetWebViewEnvironment();
    benchmark::Initialize(&argc, argv);
    RegisterGateScheme();
    QApplication app(argc, argv);

    TPageServer server(FixturePagesFolder());
    if (!server.Start()) {
        std::fprintf(stderr, "no port on 127.0.0.1\n");
        return 1;
    }
    auto view = std::make_unique<TView>();
    view->Browser.resize(640, 360);
    view->Browser.show();
    // The web engine's start is no part of a load.
    if (!view->Load(server.Url(QStringLiteral("/gate.html")).toString())) {
        std::fprintf(stderr, "the test page did not load\n");
        return 1;
    }
    gServer = &server;
    gView = view.get();

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gView = nullptr;
    view.reset(); // the page goes before the application object
    server.Stop();
    return 0;
}
