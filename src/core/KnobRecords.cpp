/*
 * Keeps the knob's functions in memory, with a position per action and a changed mark per layer
 * and action, all guarded by one lock. Load brings in a layer's records and clears its marks,
 * while Change stores a new choice and sets one. TakeChanges hands out the marked records, and
 * Overlay lists a layer's functions without touching the marks. SetPositions and Load may come in
 * either order, since both stamp the current positions into the records.
 */
#include "core/KnobRecords.h"

namespace kivo {

namespace {

bool InRange(int layer, int action) {
    return layer >= 0 && layer < kKnobLayers && action >= 0 && action < kKnobActions;
}

size_t At(int index) {
    return static_cast<size_t>(index);
}

bool IsMapPosition(int position) {
    return position >= 0 && position < 128;
}

} // namespace

KnobRecords::KnobRecords() {
    Clear();
}

// Leaves the changed marks alone, so a pending change goes out at the new position.
void KnobRecords::SetPositions(const std::array<int, kKnobActions>& positions) {
    std::lock_guard guard(lock_);
    positions_ = positions;
    for (auto& layer : records_)
        for (size_t action = 0; action < layer.size(); ++action)
            layer[action].key_code = positions[action];
}

std::array<int, kKnobActions> KnobRecords::Positions() const {
    std::lock_guard guard(lock_);
    return positions_;
}

void KnobRecords::Load(int layer, const std::array<KeyAssignmentRecord, kKnobActions>& records) {
    if (!InRange(layer, 0))
        return;
    std::lock_guard guard(lock_);
    for (size_t action = 0; action < records.size(); ++action) {
        records_[At(layer)][action] = records[action];
        records_[At(layer)][action].key_code = positions_[action];
        changed_[At(layer)][action] = false;
    }
}

// Overrides the caller's layer and position: with positions {10, 11, 12}, a change for layer 2,
// action 1 is stored with fn_layer 2 and key_code 11.
void KnobRecords::Change(int layer, int action, const KeyAssignmentRecord& record) {
    if (!InRange(layer, action))
        return;
    std::lock_guard guard(lock_);
    KeyAssignmentRecord& stored = records_[At(layer)][At(action)];
    stored = record;
    stored.fn_layer = layer;
    stored.key_code = positions_[At(action)];
    changed_[At(layer)][At(action)] = true;
}

// TakeChanges clears a mark before the write is made, so a write that failed needs its mark set
// again here.
void KnobRecords::MarkChanged(int layer, int action) {
    if (!InRange(layer, action))
        return;
    std::lock_guard guard(lock_);
    changed_[At(layer)][At(action)] = true;
}

std::array<KeyAssignmentRecord, kKnobActions> KnobRecords::Layer(int layer) const {
    if (!InRange(layer, 0))
        return {};
    std::lock_guard guard(lock_);
    return records_[At(layer)];
}

std::vector<KnobRecords::Write> KnobRecords::TakeChanges() {
    std::vector<Write> writes;
    std::lock_guard guard(lock_);
    for (int layer = 0; layer < kKnobLayers; ++layer)
        for (int action = 0; action < kKnobActions; ++action) {
            if (!changed_[At(layer)][At(action)])
                continue;
            // Cleared under the same lock that copies the record, so a later Change sets the mark
            // again and is not lost.
            changed_[At(layer)][At(action)] = false;
            writes.push_back({layer, action, positions_[At(action)], records_[At(layer)][At(action)]});
        }
    return writes;
}

std::vector<std::pair<int, KeyAssignmentRecord>> KnobRecords::Overlay(int layer) const {
    std::vector<std::pair<int, KeyAssignmentRecord>> entries;
    if (!InRange(layer, 0))
        return entries;
    std::lock_guard guard(lock_);
    // With positions {5, -1, 130} just action 0 can be listed, and a record with macro_type 0 is
    // left out.
    for (size_t action = 0; action < positions_.size(); ++action)
        if (IsMapPosition(positions_[action]) && records_[At(layer)][action].macro_type != 0)
            entries.emplace_back(positions_[action], records_[At(layer)][action]);
    return entries;
}

void KnobRecords::Clear() {
    std::lock_guard guard(lock_);
    positions_ = {-1, -1, -1};
    for (int layer = 0; layer < kKnobLayers; ++layer)
        for (int action = 0; action < kKnobActions; ++action) {
            KeyAssignmentRecord& record = records_[At(layer)][At(action)];
            record = {};
            record.fn_layer = layer;
            record.key_code = -1;
            changed_[At(layer)][At(action)] = false;
        }
}

} // namespace kivo
