/*
 * Keeps the pending list free of superseded changes by pruning on each Add, while the survivors
 * stay in the order they were added.
 */
#include "core/KeyWriteQueue.h"

#include <algorithm>
#include <utility>

namespace kivo {

namespace {

// Whether `later` makes `earlier` pointless.
bool Covers(const KeyWrite& later, const KeyWrite& earlier) {
    if (later.profile != earlier.profile)
        return false;
    switch (later.kind) {
    case KeyWrite::Kind::AllLayers:
        return true;
    case KeyWrite::Kind::RestoreLayer:
    case KeyWrite::Kind::Layer:
        // An earlier write of all layers stays, since it also concerns other layers. A key write
        // does not cover an earlier layer write either, so a restore followed by a pick sends
        // both, in that order.
        return earlier.kind != KeyWrite::Kind::AllLayers && earlier.layer == later.layer;
    case KeyWrite::Kind::Key:
        return earlier.kind == KeyWrite::Kind::Key && earlier.layer == later.layer &&
               earlier.record.key_code == later.record.key_code;
    }
    return false;
}

} // namespace

void KeyWriteQueue::Add(const KeyWrite& write) {
    std::lock_guard guard(lock_);
    std::erase_if(writes_, [&write](const KeyWrite& earlier) { return Covers(write, earlier); });
    writes_.push_back(write);
}

std::vector<KeyWrite> KeyWriteQueue::Take() {
    std::lock_guard guard(lock_);
    return std::exchange(writes_, {});
}

bool KeyWriteQueue::Empty() const {
    std::lock_guard guard(lock_);
    return writes_.empty();
}

} // namespace kivo
