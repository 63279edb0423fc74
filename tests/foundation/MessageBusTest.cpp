/*
 * Tests TMessageManager, which delivers each sent message synchronously to its subscribers in
 * subscription order. SubscribeToMessage returns an int id that Unsubscribe takes. The tests cover
 * ending subscriptions, including from inside a listener while a message is being delivered.
 */
#include "MessageBus.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(MessageBus, EverySubscriberSeesEveryMessageSynchronously)
{
    TMessageManager bus;
    QStringList seen;
    const int a = bus.SubscribeToMessage([&](const QString &m) { seen << QStringLiteral("a:") + m; });
    const int b = bus.SubscribeToMessage([&](const QString &m) { seen << QStringLiteral("b:") + m; });
    bus.SendMessage(QStringLiteral("OnShown"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("a:OnShown"), QStringLiteral("b:OnShown")}));

    bus.Unsubscribe(a);
    bus.SendMessage(QStringLiteral("AutoStart"));
    EXPECT_EQ(seen.last(), QStringLiteral("b:AutoStart"));
    EXPECT_EQ(seen.size(), 3);
    bus.Unsubscribe(b);
    bus.Unsubscribe(b); // a second end is harmless
    EXPECT_EQ(bus.SubscriberCount(), 0);
}

TEST(MessageBus, ListenersMayChangeSubscriptionsDuringDelivery)
{
    TMessageManager bus;
    QStringList seen;
    int second = 0;
    int added = 0;
    // The first listener ends the second one's subscription and adds a new one, as a player
    // reset does with its gate while a message is being delivered.
    bus.SubscribeToMessage([&](const QString &m) {
        seen << QStringLiteral("first:") + m;
        // Zeroing second and guarding added keep each change to one time, however many messages
        // arrive.
        if (second != 0) {
            bus.Unsubscribe(second);
            second = 0;
        }
        if (added == 0)
            added = bus.SubscribeToMessage([&](const QString &n) { seen << QStringLiteral("added:") + n; });
    });
    second = bus.SubscribeToMessage([&](const QString &m) { seen << QStringLiteral("second:") + m; });

    bus.SendMessage(QStringLiteral("one"));
    // The second listener, ended before its turn, misses "one", and the listener added during
    // delivery only starts with the next message.
    EXPECT_EQ(seen, QStringList{QStringLiteral("first:one")});
    bus.SendMessage(QStringLiteral("two"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("first:one"), QStringLiteral("first:two"),
                                 QStringLiteral("added:two")}));
}

TEST(MessageBus, ListenerMayEndItsOwnSubscription)
{
    TMessageManager bus;
    int calls = 0;
    int self = 0;
    self = bus.SubscribeToMessage([&](const QString &) {
        ++calls;
        bus.Unsubscribe(self);
    });
    bus.SendMessage(QStringLiteral("x"));
    bus.SendMessage(QStringLiteral("x"));
    // The second send finds no subscriber left, so calls stays 1.
    EXPECT_EQ(calls, 1);
}
