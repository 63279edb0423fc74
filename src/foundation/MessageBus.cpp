#include "MessageBus.h"

#include <vector>

TMessageManager &TMessageManager::DefaultManager()
{
    static TMessageManager manager;
    return manager;
}

int TMessageManager::SubscribeToMessage(TListener listener)
{
    std::lock_guard guard(FLock);
    const int id = FNextId++;
    FListeners.emplace(id, std::make_shared<TListener>(std::move(listener)));
    return id;
}

void TMessageManager::Unsubscribe(int id)
{
    std::lock_guard guard(FLock);
    FListeners.erase(id);
}

void TMessageManager::SendMessage(const QString &message)
{
    // Deliver to those subscribed when the send began and still subscribed when their turn
    // comes; one that unsubscribed meanwhile (a gate destroyed by an earlier listener) is
    // skipped. The lock is never held while a listener runs.
    std::vector<int> ids;
    {
        std::lock_guard guard(FLock);
        ids.reserve(FListeners.size());
        for (const auto &entry : FListeners)
            ids.push_back(entry.first);
    }
    for (const int id : ids) {
        std::shared_ptr<TListener> listener;
        {
            std::lock_guard guard(FLock);
            const auto it = FListeners.find(id);
            if (it == FListeners.end())
                continue;
            listener = it->second;
        }
        (*listener)(message);
    }
}

int TMessageManager::SubscriberCount() const
{
    std::lock_guard guard(FLock);
    return int(FListeners.size());
}
