#pragma once

// A fixture for tests with a real web view: the view offscreen at 640 × 360, a gate with the
// given tag between it and a test receiver, and every message of the bus recorded.

#include "MessageBus.h"
#include "SimpleGateUnit.h"
#include "TestReceiver.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

class GateViewTest : public testing::Test
{
protected:
    explicit GateViewTest(std::int32_t Tag) : FTag(Tag) {}

    void SetUp() override
    {
        FSpy = TMessageManager::DefaultManager().SubscribeToMessage(
            [this](const QString &message) { Published << message; });
        Browser = std::make_unique<TWebEngineBrowser>();
        Browser->resize(640, 360);
        Browser->show();
        Gate = std::make_unique<TSimpleGate>(&Receiver, Browser.get(), GateScheme, FTag);
    }

    void TearDown() override
    {
        Gate.reset();
        Browser.reset();
        EXPECT_TRUE(PumpUntil([] { return PageEventsInFlight() == 0; }));
        TMessageManager::DefaultManager().Unsubscribe(FSpy);
    }

    // Waits until the receiver has been called so.
    bool Called(const QString &call)
    {
        return PumpUntil([&] { return Receiver.Log().Calls.contains(call); });
    }

    QStringList Published;
    TTestReceiver Receiver;
    std::unique_ptr<TWebEngineBrowser> Browser;
    std::unique_ptr<TSimpleGate> Gate;

private:
    std::int32_t FTag;
    int FSpy = 0;
};
