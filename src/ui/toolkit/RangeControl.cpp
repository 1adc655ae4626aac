// The range and position shared by the slider and the progress bar.

#include "ui/toolkit/Controls.h"

#include <algorithm>
#include <utility>

namespace kivo {

void MRangeControl::SetRange(int min, int max) {
    // std::clamp is undefined when the low bound exceeds the high one, so reversed bounds are
    // swapped first.
    if (min > max)
        std::swap(min, max);
    Change([&] {
        min_ = min;
        max_ = max;
        pos_ = std::clamp(pos_, min_, max_);
    });
}

int MRangeControl::GetRangeMin() const {
    return Load(min_);
}

int MRangeControl::GetRangeMax() const {
    return Load(max_);
}

void MRangeControl::SetPos(int pos) {
    {
        // The lock ends with this block, before StateChanged runs. In a range of 0 to 100, 150 is
        // stored as 100.
        auto lock = Lock();
        pos = std::clamp(pos, min_, max_);
        if (pos_ == pos)
            return;
        pos_ = pos;
    }
    StateChanged();
}

int MRangeControl::GetPos() const {
    return Load(pos_);
}

} // namespace kivo
