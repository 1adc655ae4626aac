#pragma once

// The lighting rules without a window: the default light rows of a profile, the per-key
// colours of a custom slot, and the worker's light commands (12, 13, 18, 19, 20), the light
// part of applying a profile (6) and the live preview. Page state (zone, mode) lives here so
// the worker reads what is current when a command runs, not when it was queued.

#include "core/AppContext.h"
#include "device/protocol/LightCodec.h"
#include "storage/Records.h"

#include <atomic>
#include <map>
#include <utility>
#include <vector>

namespace kivo {

class DeviceData;
class DeviceManager;
class DeviceWorker;
class KeyboardDB;

using protocol::Colour;

inline constexpr int kLightZoneKeys = 0;
inline constexpr int kLightZone1 = 1;
inline constexpr int kLightZone2 = 2;
inline constexpr int kPictureIdle = 0xF1F1F1; // key colour of the picture when nothing is shown

// config_func bits of a light mode: which controls it uses.
namespace lightfunc {
inline constexpr int kBrightness = 0x001;
inline constexpr int kSpeed = 0x002;
inline constexpr int kDirectionLeftRight = 0x004;
inline constexpr int kDirectionUpDown = 0x008;
inline constexpr int kColourPicking = 0x010;
inline constexpr int kColourButton = 0x020;
inline constexpr int kPerKey = 0x100;
inline constexpr int kPresets = 0x400;
} // namespace lightfunc

// The 41 rows a profile starts with (zones 0, 1, 2 and the seeded-only zone 10), brightness 200,
// speed 3, colourful, red, none active. `zone2Mode4Colour` false: zone 2's mode 4 has no colour
// button (config 17 instead of 49).
std::vector<LightRecord> DefaultLightRows(int profile, bool zone2Mode4Colour);
// Adds the default rows when the profile exists and has none, and makes mode 1 active in zones
// 0, 1 and 2.
// True when rows were added. Any thread.
bool SeedLightRows(KeyboardDB& db, int profile, bool zone2Mode4Colour);

// The worker's view of the keyboard picture. Called on the worker thread: store only.
class LightView {
public:
    virtual ~LightView() = default;
    // Every key of the picture in `colour`.
    virtual void PaintAllKeys(Colour colour) = 0;
    // The given keys (key code, colour) in their colours, then one repaint.
    virtual void PaintKeys(const std::vector<std::pair<int, Colour>>& colours) = 0;
    // (key code, LED) of the keys of the layout's picture: the LED map until the keyboard's own
    // table has been read.
    virtual std::vector<std::pair<int, int>> LayoutLeds() const = 0;
    // Whether the main window is on screen (the preview stops while it is hidden).
    virtual bool WindowVisible() const { return true; }
};

// Threads: Register on the UI thread before Start; the commands and the preview on the worker;
// the state setters, SaveSlotColours and the getters on any thread.
class LightRules {
public:
    LightRules(AppContext& context, DeviceManager& devices, DeviceData& data, LightView& view);

    // Commands 12, 13, 18, 19 and 20, the light part of command 6 and the live preview.
    void Register(DeviceWorker& worker);

    // The zone and mode shown by the page.
    void SetZone(int zone) { zone_.store(zone); }
    int Zone() const { return zone_.load(); }
    void SetMode(int mode);
    int Mode() const { return mode_.load(); }

    // Command 12: the backlight group with mode byte 0xFD and the slot number.
    bool WriteSlotMode();
    // Commands 13 and 20: the current zone's group from its stored record; nothing at all when
    // the layout version is 0.
    bool WriteZoneLight();
    // Command 18: the current slot's table, painted on the picture. A failed read paints the
    // stored colours instead, so a later save does not put black over them.
    bool ReadSlotColours();
    // Command 19: the stored colours of the current slot to the keyboard.
    bool WriteSlotColours();
    // The stored record of (zone, mode) to the keyboard, whatever the page shows: a custom slot
    // of the keys' zone with its colours, else the zone's group. Nothing when the layout
    // version is 0. Worker thread.
    bool WriteZoneMode(int zone, int mode);
    // The stored colours of custom slot `mode` to the keyboard. Worker thread.
    bool WriteSlotColoursOf(int mode);
    // Command 6's light part: every light group the keyboard has (backlight, light bars, side
    // light, matrix screen) from the profile's active modes in one settings write, the slot's
    // colours when the backlight shows a slot, and the picture: that slot read back, or idle.
    // True when the profile's lights were written to the keyboard.
    bool ApplyProfileLights();
    // The stored lights of the current profile back on the keyboard (every group, and the
    // slot's colours when the backlight shows a slot) after a stream painted over them.
    // Worker thread.
    bool RestoreStoredLights();

    // The live preview: the keyboard's live colours, scaled, on the picture.
    [[nodiscard]] bool LivePreviewWanted() const;
    bool ReadLiveColours();

    // Which slot the picture holds (0: none). Choosing a slot forgets it until command 18 has
    // painted that slot, so a click meanwhile cannot save one slot's picture into another.
    int PictureSlot() const { return pictureSlot_.load(); }
    void ForgetPictureSlot() { pictureSlot_.store(0); }
    // Stores `colours` (key code, colour) as the colours of `slot` in one transaction; refused
    // (false) unless the picture holds that slot.
    bool SaveSlotColours(int profile, int slot, const std::vector<std::pair<int, Colour>>& colours);

private:
    struct Maps {
        std::map<int, int> ledOfCode, codeOfLed;
    };
    // The keyboard's LED table once read, the layout's before that.
    Maps LedMaps() const;
    void PaintTable(const std::array<Colour, protocol::kLeds>& byLed, bool scaled);
    bool WriteGroup(int zone, int mode, bool slotSelection);
    // The groups of a profile apply in one read-modify-write of the settings block.
    bool WriteProfileGroups(int keysMode, bool lightOn);
    int Profile() const { return context_.currentProfile.load(); }

    AppContext& context_;
    DeviceManager& devices_;
    DeviceData& data_;
    LightView& view_;
    std::atomic<int> zone_{kLightZoneKeys};
    std::atomic<int> mode_{1};
    std::atomic<int> pictureSlot_{0};
};

} // namespace kivo
