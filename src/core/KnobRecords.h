#pragma once

#include "storage/Records.h"

#include <array>
#include <mutex>
#include <utility>
#include <vector>

namespace kivo {

inline constexpr int kKnobActions = 3;
inline constexpr int kKnobLayers = 4;

// The knob's three functions on each Fn layer. The keyboard is their only store: the
// device-data read decodes them, the knob dialog changes them on the UI thread and the worker
// writes them. Each record's key_code is its action's position in the key maps (-1 unknown).
//
// Threads: any (one lock; records are handed out as copies, never as references).
class KnobRecords {
public:
    KnobRecords();

    // Positions of actions 0, 1, 2 (-1: unknown); every layer's records take them.
    void SetPositions(const std::array<int, kKnobActions>& positions);
    std::array<int, kKnobActions> Positions() const;

    // A layer's functions as the keyboard (or its defaults) has them: replaces the records
    // and clears their pending changes.
    void Load(int layer, const std::array<KeyAssignmentRecord, kKnobActions>& records);
    // The user's choice for (layer, action): stored and marked to be written. Layers or
    // actions out of range are ignored.
    void Change(int layer, int action, const KeyAssignmentRecord& record);
    // Marks (layer, action) to be written again with whatever it holds then.
    void MarkChanged(int layer, int action);
    std::array<KeyAssignmentRecord, kKnobActions> Layer(int layer) const;

    struct Write {
        int layer = 0;
        int action = 0;
        int position = -1;
        KeyAssignmentRecord record;
    };
    // Every change not yet written, in (layer, action) order; their marks are cleared.
    std::vector<Write> TakeChanges();
    // What a whole-layer write of `layer` must carry at the knob's positions: (position,
    // record) of each action whose position is a key-map position (0-127).
    std::vector<std::pair<int, KeyAssignmentRecord>> Overlay(int layer) const;
    // Positions unknown, no functions, nothing pending (a model without a knob).
    void Clear();

private:
    mutable std::mutex lock_;
    std::array<int, kKnobActions> positions_{-1, -1, -1};
    std::array<std::array<KeyAssignmentRecord, kKnobActions>, kKnobLayers> records_{};
    std::array<std::array<bool, kKnobActions>, kKnobLayers> changed_{};
};

} // namespace kivo
