#pragma once

#include "storage/Records.h"

#include <mutex>
#include <vector>

namespace kivo {

// One key-map change waiting for the worker, carried with everything it needs: a second pick
// before the worker runs must not overwrite the first.
struct KeyWrite {
    enum class Kind {
        Key,          // one key's entry: `record` as stored when it was picked
        RestoreLayer, // the layer's default map
        Layer,        // the layer as the profile has it (a resend after a failed entry)
        AllLayers,    // every layer as the profile has it
    };
    Kind kind = Kind::Key;
    int profile = 0;
    int layer = 0;
    KeyAssignmentRecord record; // Kind::Key only

    static KeyWrite OneKey(const KeyAssignmentRecord& record) {
        return {Kind::Key, record.profile, record.fn_layer, record};
    }
};

// The changes the UI thread asked for, drained in order by command 9. A change replaces the
// earlier ones it covers: a key the same key's earlier write, a layer write every earlier
// write of that layer, all layers everything of the profile.
//
// Threads: any (one lock, held only for each list operation).
class KeyWriteQueue {
public:
    void Add(const KeyWrite& write);
    // Everything queued, oldest first; the queue is left empty.
    std::vector<KeyWrite> Take();
    bool Empty() const;

private:
    mutable std::mutex lock_;
    std::vector<KeyWrite> writes_;
};

} // namespace kivo
