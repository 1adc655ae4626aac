/*
 * Callbacks live in shared entries; Notify calls them from a copy of the list, with lock_
 * released, and each entry's own mutex and removed flag decide whether it still runs.
 */
#include "core/SessionListeners.h"

#include <algorithm>

namespace kivo {

SessionListeners::Id SessionListeners::Subscribe(SessionChange interest, Callback callback) {
    auto entry = std::make_shared<Entry>();
    entry->interest = interest;
    entry->callback = std::move(callback);
    std::lock_guard guard(lock_);
    entry->id = nextId_++;
    entries_.push_back(entry);
    return entry->id;
}

void SessionListeners::Unsubscribe(Id id) {
    std::shared_ptr<Entry> entry;
    {
        // Released before the wait below: a running callback may need lock_ to subscribe, and
        // holding it here would deadlock.
        std::lock_guard guard(lock_);
        const auto found =
            std::find_if(entries_.begin(), entries_.end(), [id](const auto& e) { return e->id == id; });
        if (found == entries_.end())
            return;
        entry = *found;
        entries_.erase(found);
    }
    // Waits for a call in progress on another thread; a callback unsubscribing itself holds
    // the recursive lock already.
    std::lock_guard calling(entry->calling);
    entry->removed = true;
}

void SessionListeners::Notify(SessionChange change) {
    std::vector<std::shared_ptr<Entry>> entries;
    {
        std::lock_guard guard(lock_);
        entries = entries_;
    }
    for (const auto& entry : entries) {
        if (!Has(entry->interest, change))
            continue;
        std::lock_guard calling(entry->calling);
        // An entry unsubscribed after the copy was taken is still in it; the flag stops its call.
        if (!entry->removed)
            entry->callback(change);
    }
}

} // namespace kivo
