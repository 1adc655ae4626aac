#pragma once

// The key test strip of the custom-key page: one chip per key or mouse button the user is
// holding, in the order they were pressed. Every method may be called from any thread.

#include "ui/toolkit/MControl.h"

#include <string>
#include <vector>

namespace kivo {

class CKeyTestCtrl : public MControlFont {
public:
    struct HeldKey {
        std::string caption;
        int code = 0;
        bool operator==(const HeldKey&) const = default;
    };

    // Appends a chip; a code already shown keeps its place.
    void AddKey(const std::string& caption, int code);
    // Removes the chip of `code` (nothing when it is not shown).
    void RemoveKey(int code);
    void ClearList();
    std::vector<HeldKey> GetKeys() const;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;

private:
    std::vector<HeldKey> keys_; // guarded by the lock
};

} // namespace kivo
