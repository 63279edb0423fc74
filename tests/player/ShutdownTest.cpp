#include "FakeWebBrowser.h"
#include "MainThread.h"
#include "LocalPageServer.h"
#include "SimpleGateUnit.h"
#include "TestReceiver.h"
#include "TestSupport.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

// Each test makes and ends its own application object: what must hold is that ending it, with
// page events in flight, neither hangs nor crashes nor calls a receiver afterwards.

namespace {

int gArgc = 0;
char **gArgv = nullptr;

std::unique_ptr<QApplication> MakeApplication()
{
    ResetSynchronizeCalls(); // an earlier application's end released them
    return std::make_unique<QApplication>(gArgc, gArgv);
}

// A gate on a fake web view whose page has just sent a burst of events.
struct TPingingGate
{
    explicit TPingingGate(std::shared_ptr<TCallLog> log)
        : Receiver(std::move(log))
        , Gate(&Receiver, &Browser, GateScheme, 1)
    {
        Browser.Navigate(Gate.PageURL(QStringLiteral("http://127.0.0.1:1/gate.html")));
        for (int i = 0; i < 50; ++i)
            Browser.PageSends(QStringLiteral("tetravue:Ping(%1)").arg(i));
    }
    TFakeWebBrowser Browser;
    TTestReceiver Receiver;
    TSimpleGate Gate;
};

// Ends the application: no worker is left and no receiver is called from then on.
void EndApplication(std::unique_ptr<QApplication> &app, const TCallLog &log)
{
    const qsizetype calls = log.Calls.size();
    app.reset();
    EXPECT_EQ(PageEventsInFlight(), 0);
    EXPECT_EQ(log.Calls.size(), calls);
}

} // namespace

TEST(Shutdown, ApplicationEndsAfterItsGatesWhileTheirEventsWait)
{
    auto app = MakeApplication();
    auto log = std::make_shared<TCallLog>();
    std::make_unique<TPingingGate>(log).reset();
    EndApplication(app, *log);
    EXPECT_TRUE(log->Calls.isEmpty());
}

TEST(Shutdown, ApplicationEndsWhileGateAndReceiverStillLive)
{
    auto app = MakeApplication();
    auto log = std::make_shared<TCallLog>();
    TPingingGate source(log);
    ASSERT_TRUE(PumpUntil([&] { return !log->Calls.isEmpty(); }));
    EndApplication(app, *log);
}

TEST(Shutdown, WebViewSendingEventsEndsWithTheApplication)
{
    auto app = MakeApplication();
    auto log = std::make_shared<TCallLog>();
    {
        TLocalPageServer server(FixturePagesFolder());
        TTestReceiver receiver(log);
        auto browser = std::make_unique<TWebEngineBrowser>();
        auto gate = std::make_unique<TSimpleGate>(&receiver, browser.get(), GateScheme, 1);
        browser->Navigate(gate->PageURL(server.URL(QStringLiteral("gate.html"))));
        ASSERT_TRUE(PumpUntil([&] { return log->Calls.contains(QStringLiteral("Answered(1)")); }));
        browser->page()->runJavaScript(QStringLiteral(
            "var n = 0; setInterval(function () { send('Ping(' + (++n) + ')'); }, 1);"));
        ASSERT_TRUE(PumpUntil([&] { return log->Calls.size() > 5; }));
        // The main window's order: the gate first, then the views, then the application.
        gate.reset();
        const qsizetype callsAtEnd = log->Calls.size();
        browser.reset();
        EXPECT_EQ(log->Calls.size(), callsAtEnd);
    }
    EndApplication(app, *log);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    RegisterGateScheme();
    gArgc = argc;
    gArgv = argv;
    return RUN_ALL_TESTS();
}
