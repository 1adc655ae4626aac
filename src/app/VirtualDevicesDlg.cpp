/*
 * Builds one row of controls per virtual keyboard and a picture per LCD screen, and keeps them in
 * step with the simulation backend. The constructor fixes which keyboards and screens there are,
 * and InitUI creates their controls from those lists. Control ids encode row and column, so a
 * click is decoded by arithmetic, passed to the backend, and the row is then redrawn from what the
 * backend reports. LCD and matrix pictures are pulled from the backend on a timer instead.
 */
#include "app/VirtualDevicesDlg.h"

#include "sim/SimModels.h"
#include "sim/VirtualHid.h"
#include "storage/LanguageText.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/LcdControls.h"
#include "ui/toolkit/MatrixScreen.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivo {

namespace {

constexpr int kRowHeight = 44;
constexpr int kTop = 56;
constexpr int kScreenHeight = 135 + 40; // label and picture
// The LCD and matrix previews follow their keyboards in one tick, at 30 frames a second: the
// window is a demonstration aid, and its own wake-ups should not swamp the program's at rest.
constexpr int kPreviewRefreshMs = 33;

constexpr int kTextTitle = 1550;
constexpr int kTextCable = 1551;
constexpr int kTextReceiver = 1552;
constexpr int kTextBluetooth = 1553;
constexpr int kTextAsleep = 1554;
constexpr int kTextModel = 1555;
constexpr int kTextScreen = 1556;
constexpr int kTextMatrixTip = 1557;
constexpr int kGap = 12; // between the main window and this one

std::string LinkName(int link) {
    switch (link) {
    case sim::kSimCable:
        return Text(kTextCable);
    case sim::kSimReceiver:
        return Text(kTextReceiver);
    default:
        return Text(kTextBluetooth);
    }
}

std::string ModelName(int modelId) {
    return Text(kTextModel) + " " + std::to_string(modelId);
}

// A product id of 0 marks a link the model does not have. A link that is neither cable nor
// receiver is taken as Bluetooth, as in LinkName.
bool HasLink(const sim::ModelTraits& model, int link) {
    const uint16_t pid = link == sim::kSimCable      ? model.cablePid
                         : link == sim::kSimReceiver ? model.receiverPid
                                                     : model.bluetoothPid;
    return pid != 0;
}

} // namespace

VirtualDevicesDlg::VirtualDevicesDlg(std::shared_ptr<sim::VirtualHidBackend> backend)
    : backend_(std::move(backend)) {
    // The row order is fixed here for the window's life. InitUI indexes a fresh backend list by
    // row, so the backend has to keep listing the same keyboards in the same order.
    for (const auto& keyboard : backend_->Keyboards()) {
        keyboards_.push_back(keyboard.id);
        const sim::ModelTraits* model = sim::FindModel(keyboard.modelId);
        // Ids go in pairs, label then view: the first screen gets label 900 and view 901, the
        // second 902 and 903. Only the view id is kept, and the label is found as viewId - 1.
        if (model && model->lcd)
            screens_.push_back({keyboard.id, kScreenBase + 2 * static_cast<int>(screens_.size()) + 1});
    }
}

Rect VirtualDevicesDlg::PlaceBeside(const Rect& main, int width, int height, const Rect& screen) {
    // Clamps the wanted corner to the screen. The left and top limits are applied last, so a
    // window larger than the screen keeps its upper left corner visible.
    const auto at = [&](int left, int top) {
        left = std::max(screen.left, std::min(left, screen.right - width));
        top = std::max(screen.top, std::min(top, screen.bottom - height));
        return Rect{left, top, left + width, top + height};
    };
    // The first side with enough room wins. With `main` from 100 to 1500, a width of 720 needs a
    // screen reaching to 2232 to go on the right; on one from 0 to 1920 the left side fails too,
    // as 100 - 12 - 720 is negative.
    if (main.right + kGap + width <= screen.right)
        return at(main.right + kGap, main.top);
    if (main.left - kGap - width >= screen.left)
        return at(main.left - kGap - width, main.top);
    if (main.bottom + kGap + height <= screen.bottom)
        return at(main.right - width, main.bottom + kGap);
    if (main.top - kGap - height >= screen.top)
        return at(main.right - width, main.top - kGap - height);
    // No room anywhere: docked in the screen's lower right corner, over the least used part.
    return at(screen.right - width, screen.bottom - height);
}

int VirtualDevicesDlg::WantedHeight() const {
    // Three keyboards, one of them with an LCD screen, give 56 + 132 + 175 + 16 = 379. It uses the
    // same row and screen heights as InitUI, so a change in layout has to be made in both.
    return kTop + kRowHeight * static_cast<int>(keyboards_.size()) +
           kScreenHeight * static_cast<int>(screens_.size()) + 16;
}

void VirtualDevicesDlg::InitUI(const Rect&) {
    SetBackMode(1, 10);
    EnableWndDrag(true);
    if (auto* title = Create<MText>(kIdTitle, {16, 12, 560, 40}))
        title->SetFont("DejaVu Sans", 14, true);
    const auto states = backend_->Keyboards();
    for (size_t row = 0; row < keyboards_.size(); ++row) {
        // Rows are ten ids apart, so the columns must stay below 10: row 2 starts at 120 and its
        // battery slider is 125. OnMessage undoes this sum.
        const int base = kRowBase + 10 * static_cast<int>(row);
        const int y = kTop + kRowHeight * static_cast<int>(row);
        Create<MText>(base + kName, {16, y, 120, y + 28});
        // Only the links the model has (the LCD keyboard has no Bluetooth, say).
        const sim::ModelTraits* model = sim::FindModel(states[row].modelId);
        // The link number is used as an offset from kCable and as a position, so the backend's
        // link numbers have to follow the order of the columns.
        for (int link : {sim::kSimCable, sim::kSimReceiver, sim::kSimBluetooth})
            if (model && HasLink(*model, link))
                Create<CCheckButton>(base + kCable + link, {128 + 100 * link, y, 226 + 100 * link, y + 28});
        Create<CCheckButton>(base + kAsleep, {432, y, 512, y + 28});
        if (auto* battery = Create<MSlider>(base + kBattery, {520, y + 6, 640, y + 22}))
            battery->SetRange(0, 100);
        Create<MText>(base + kLevel, {644, y, 680, y + 28});
        if (states[row].hasMatrix)
            ShowMatrix(base + kMatrix, states[row].id, {680, y - 6, 716, y + 30});
        // Only now do the row's controls exist; RefreshRow finds them by id and skips those it
        // cannot find.
        RefreshRow(static_cast<int>(row));
    }
    int y = kTop + kRowHeight * static_cast<int>(keyboards_.size());
    for (const Screen& screen : screens_) {
        Create<MText>(screen.viewId - 1, {16, y, 400, y + 28});
        Create<LcdScreenView>(screen.viewId, {16, y + 32, 16 + 240, y + 32 + 135});
        y += kScreenHeight;
    }
    // The labels and check boxes were created without text and get it here, by the same path as
    // after a language switch.
    RefreshTexts();
    // Without a screen to animate, no timer is started.
    if (!screens_.empty() || !matrices_.empty()) {
        RefreshPreviews();
        SetMTimer(kPreviewTimer, kPreviewRefreshMs);
    }
}

void VirtualDevicesDlg::RefreshTexts() {
    SetWindowText(Text(kTextTitle));
    // Ids without a control are passed over, so the loops below can name all three links of a row
    // even where the model lacks one.
    const auto retitle = [this](int id, const std::string& text) {
        if (auto* control = GetControlAs<MControlFont>(id))
            control->SetTitle(text);
    };
    retitle(kIdTitle, Text(kTextTitle));
    const auto states = backend_->Keyboards();
    const auto modelOf = [&](int keyboard) {
        for (const auto& state : states)
            if (state.id == keyboard)
                return state.modelId;
        return 0;
    };
    for (size_t row = 0; row < keyboards_.size(); ++row) {
        const int base = kRowBase + 10 * static_cast<int>(row);
        retitle(base + kName, ModelName(modelOf(keyboards_[row])));
        for (int link : {sim::kSimCable, sim::kSimReceiver, sim::kSimBluetooth})
            retitle(base + kCable + link, LinkName(link));
        retitle(base + kAsleep, Text(kTextAsleep));
    }
    for (const Screen& screen : screens_)
        retitle(screen.viewId - 1, ModelName(modelOf(screen.keyboard)) + " " + Text(kTextScreen));
    for (int id : matrices_)
        if (MControl* matrix = GetControl(id))
            matrix->SetTooltip(Text(kTextMatrixTip));
}

void VirtualDevicesDlg::OnTimer(int timerId) {
    if (timerId == kPreviewTimer)
        RefreshPreviews();
    else
        MDialog::OnTimer(timerId);
}

void VirtualDevicesDlg::RefreshPreviews() {
    // Skipping ticks loses nothing: the LCD frame is worked out from elapsed time, so the
    // animation picks up at the right place once the window is visible again.
    if (!IsOnScreen())
        return;
    RefreshScreens();
    for (int id : matrices_)
        if (auto* matrix = GetControlAs<MatrixScreen>(id))
            matrix->RefreshFrame();
}

void VirtualDevicesDlg::RefreshScreens() {
    // Each screen plays its shown slot by the frames' delays; a view is only given a new
    // picture when another frame is due or the animation changed.
    const auto now = std::chrono::steady_clock::now();
    for (Screen& screen : screens_) {
        auto* view = GetControlAs<LcdScreenView>(screen.viewId);
        if (!view)
            continue;
        backend_->WithKeyboard(screen.keyboard, [&](sim::VirtualKeyboard& keyboard) {
            if (!keyboard.lcd)
                return;
            const sim::VirtualLcd& lcd = *keyboard.lcd;
            const auto since = lcd.ShownSince();
            // Taken from the time since the slot was shown, not counted per tick, so a late tick
            // skips frames instead of slowing the animation.
            const int frame =
                lcd.FrameIndexAfter(std::chrono::duration_cast<std::chrono::milliseconds>(now - since));
            // The start time is compared as well, because a new animation can be at the same frame
            // number as the old one. A new Screen has frame -2, which differs from the -1 of an
            // empty slot, so that one is drawn as cleared too.
            if (frame == screen.frame && since == screen.since)
                return;
            screen.frame = frame;
            screen.since = since;
            if (frame < 0)
                view->ClearFrame();
            else
                view->SetFrame(lcd.width, lcd.height,
                               lcd.Slot(lcd.ShownSlot())[static_cast<size_t>(frame)].pixels);
        });
    }
}

void VirtualDevicesDlg::ShowMatrix(int id, int keyboard, const Rect& rect) {
    auto* screen = Create<MatrixScreen>(id, rect);
    if (!screen)
        return;
    screen->Initialize();
    // What the keyboard shows, pulled on every tick; a new number only when it changed.
    auto last = std::make_shared<std::pair<uint64_t, std::vector<uint8_t>>>();
    screen->SetFrameReader([backend = backend_, keyboard, last](MatrixScreen::Items& colours) {
        for (const auto& state : backend->Keyboards()) {
            // Three bytes are needed per item. With a shorter picture, or when the keyboard is not
            // listed, `colours` stays untouched and the old number is returned, which reads as no
            // change.
            if (state.id != keyboard || state.matrixShown.size() < 3 * colours.size())
                continue;
            if (state.matrixShown != last->second) {
                last->second = state.matrixShown;
                ++last->first;
            }
            // The first byte of each triple lands in the low byte: 0x10, 0x20, 0x30 becomes
            // 0x302010.
            for (size_t i = 0; i < colours.size(); ++i)
                colours[i] =
                    last->second[3 * i] | (last->second[3 * i + 1] << 8) | (last->second[3 * i + 2] << 16);
        }
        return last->first;
    });
    matrices_.push_back(id);
}

void VirtualDevicesDlg::RefreshRow(int row) {
    const int base = kRowBase + 10 * row;
    const int keyboard = keyboards_[row];
    bool plugged[3] = {false, false, false};
    // A link counts as plugged only through its vendor interface; the range test keeps an
    // unexpected link number out of the array.
    for (const auto& link : backend_->Links())
        if (link.keyboard == keyboard && link.vendorInterface && link.link >= 0 && link.link < 3)
            plugged[link.link] = true;
    for (int link = 0; link < 3; ++link)
        if (auto* check = GetControlAs<CCheckButton>(base + kCable + link))
            check->SetCheck(plugged[link]);
    for (const auto& state : backend_->Keyboards()) {
        if (state.id != keyboard)
            continue;
        if (auto* asleep = GetControlAs<CCheckButton>(base + kAsleep))
            asleep->SetCheck(state.asleep);
        if (auto* battery = GetControlAs<MSlider>(base + kBattery))
            battery->SetPos(state.battery);
        if (auto* level = GetControlAs<MControlFont>(base + kLevel))
            level->SetTitle(std::to_string(state.battery) + "%");
    }
}

void VirtualDevicesDlg::ToggleLink(int keyboard, int link, bool plug) {
    if (plug) {
        backend_->Plug(keyboard, link);
        return;
    }
    // Plugging goes by keyboard and link, but unplugging goes by node, so the nodes of the link
    // are looked up and each match is removed.
    for (const auto& state : backend_->Links())
        if (state.keyboard == keyboard && state.link == link)
            backend_->Unplug(state.node);
}

void VirtualDevicesDlg::OnMessage(int id, int code, WParam wparam, LParam) {
    if (code != kNotifyClick || id < kRowBase)
        return;
    // Id 125 gives row 2, column 5. The title's id lies below kRowBase, and the screen ids from
    // 900 on give rows from 80, which the check below rejects for any shorter list.
    const int row = (id - kRowBase) / 10;
    const int column = (id - kRowBase) % 10;
    if (row >= static_cast<int>(keyboards_.size()))
        return;
    const int keyboard = keyboards_[row];
    switch (column) {
    case kCable:
    case kReceiver:
    case kBluetooth:
        ToggleLink(keyboard, column - kCable, wparam != 0);
        break;
    case kAsleep:
        backend_->SetAsleep(keyboard, wparam != 0);
        break;
    case kBattery:
        backend_->SetBattery(keyboard, static_cast<int>(wparam), false);
        // Told after the backend has the new level, so that a listener reading the battery at once
        // gets it.
        if (batteryListener_)
            batteryListener_();
        break;
    default:
        return;
    }
    // Read back from the backend, so the row shows the state that resulted and not merely what was
    // clicked.
    RefreshRow(row);
}

} // namespace kivo
