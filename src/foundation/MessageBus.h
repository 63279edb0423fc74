#pragma once

// The string message bus: every subscriber sees every message and picks its own by its text.
// Delivery is synchronous on the sending thread; a listener may subscribe or unsubscribe
// (itself or others) while a message is being delivered.

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

class TMessageManager
{
public:
    using TListener = std::function<void(const QString &message)>;

    static TMessageManager &DefaultManager();

    int SubscribeToMessage(TListener listener);
    void Unsubscribe(int id);
    void SendMessage(const QString &message);

    int SubscriberCount() const;

private:
    mutable std::mutex FLock;
    int FNextId = 1;
    std::map<int, std::shared_ptr<TListener>> FListeners;
};
