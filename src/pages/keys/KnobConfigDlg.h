#pragma once

// The knob dialog of the custom-key page: one drop-down list per knob action on one Fn layer.
// A pick takes effect at once; there is no apply or undo step.

#include "catalog/FunctionTable.h"
#include "storage/Records.h"
#include "ui/toolkit/MDialog.h"

#include <array>
#include <functional>

namespace kivo {

class KnobConfigDlg : public MDialog {
public:
    static constexpr int kIdClose = 31;
    static constexpr int kIdTitle = 32;
    static constexpr int kIdPicture = 33;
    static constexpr int kIdLabelAction1 = 34;
    static constexpr int kIdComboAction1 = 35;
    static constexpr int kIdLabelAction0 = 38;
    static constexpr int kIdComboAction0 = 39;
    static constexpr int kIdLabelAction2 = 40;
    static constexpr int kIdComboAction2 = 41;
    static constexpr int kIdDone = 42;
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 380;

    // What a pick does: the action (0-2) and its new function (category, value, caption; the
    // other fields as they were).
    using PickHandler = std::function<void(int action, const KeyAssignmentRecord& record)>;

    KnobConfigDlg(const std::array<KeyAssignmentRecord, 3>& records, int layer, PickHandler onPick);

    // UI thread. Creates the window centred over `parent`.
    [[nodiscard]] bool Open(WindowHandle parent);
    int Run() { return ShowModal(kShowDefault); }

    // The combo box of `action` (0-2); and the action of a combo box id (-1 for others).
    static int ComboOf(int action);
    static int ActionOf(int comboId);
    // A pick in the list of `comboId` (the handler of notification kNotifyClick).
    void OnKnobFunctionPicked(int comboId);

    const std::array<KeyAssignmentRecord, 3>& Records() const { return records_; }
    bool Changed() const { return changed_; }

protected:
    void InitUI(const Rect& client) override;
    void UISize(const Rect& client) override;
    void OnInitDialog() override;
    void OnMessage(int id, int code, WParam wparam, LParam lparam) override;

private:
    FunctionTable table_;
    std::array<KeyAssignmentRecord, 3> records_;
    int layer_;
    bool changed_ = false;
    PickHandler onPick_;
};

} // namespace kivo
