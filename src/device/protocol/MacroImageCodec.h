#pragma once

// The keyboard's macro area image (written with 0x2D): a pure codec, any thread.
//
// Image:  AA 55, total length (LE16), macro count n (LE16), 00 00, then one LE16 offset per
// macro of the list (0: nothing to play), then the blocks of the macros that are sent, in list
// order. Block: action count (LE16), 00 00, then 4 bytes per action: delay before it in ms
// (LE16), code, flags (bit 7 press; low bits 1 keyboard usage, 2 modifier bit, 3 mouse button,
// with the wheel as code 0x44 and flags 07 press / 01 up / FF down on release).
//
// Timing. A stored step keeps the time until the next step (`delay_time`); the keyboard wants
// the delay before each action. So the delay before an action is the `delay_time` of the step
// sent before it, plus the length (`value`) of every pause step in between, plus the
// `delay_time` of any skipped step in between; a pause's own `delay_time` is not used (its
// length is its value). The first action starts at once. Delays are capped at 65,535 ms.
//
// Steps the image cannot express are skipped and counted: types other than key and mouse
// button down/up, keys without a keyboard usage, buttons other than the five mouse buttons.
// A key, modifier or button still held at the end of the steps (its release was deleted, or
// the macro ends mid-chord) gets its release appended, latest press first, so the keyboard
// never keeps a key down; those releases count in the block's size.

#include "device/ReportFrame.h"
#include "storage/Records.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kivo::protocol {

inline constexpr uint8_t kCommandWriteMacros = 0x2D;
inline constexpr size_t kMacroImageHeaderBytes = 8;
inline constexpr size_t kMacroBlockHeaderBytes = 4;
inline constexpr size_t kMacroActionBytes = 4;
inline constexpr int kMaxActionDelayMs = 65535;

// Step types of a stored macro.
enum MacroStepType : int {
    kStepPause = 1,
    kStepKeyDown = 2,
    kStepKeyUp = 3,
    kStepMouseDown = 4,
    kStepMouseUp = 5,
    kStepMouseAction3 = 6,
    kStepMouseAction4 = 7,
};

struct MacroAction {
    uint16_t delayMs = 0;
    uint8_t code = 0;
    uint8_t flags = 0;
    bool operator==(const MacroAction&) const = default;
};

// One macro's actions from its steps (ordered by record_index). `skipped` (optional) receives
// the number of steps that could not be expressed.
std::vector<MacroAction> MacroActions(std::span<const MacroStepRecord> steps, int* skipped = nullptr);

// Bytes of a macro's block: 0 for a macro without actions, else header + 4 per action.
size_t MacroBlockBytes(size_t actionCount);

// The block of a macro (empty for no actions).
std::vector<uint8_t> EncodeMacroBlock(std::span<const MacroAction> actions);

struct MacroImage {
    std::vector<uint8_t> bytes; // the image to send; empty when not even the table fits
    std::vector<int> leftOut;   // list positions of macros with actions that did not fit
    int skippedSteps = 0;       // steps of all macros that the image cannot express
    size_t wantedBytes = 0;     // what the image would take with every macro in it
};

// The image of the macro list (`macros[i]` = the steps of macro i) for an area of `areaBytes`.
// A macro whose block does not fit in what is left of the area is left out whole (offset 0)
// and listed, never cut; a later macro that still fits is sent.
MacroImage BuildMacroImage(std::span<const std::vector<MacroStepRecord>> macros, size_t areaBytes);

// Bytes of one macro page: 24 through the 2.4 GHz receiver (link 1) and on a link whose output
// report has fewer than 64 bytes, else 56.
size_t MacroPageSize(int link, size_t outputReportLength);

// The pages of a macro image of `total` bytes: total / pageSize full pages, then one page of
// total % pageSize bytes, so an image that fills its last page exactly still ends with a page
// of length 0 (the keyboard takes that as the end of the image). Empty for 0 bytes.
std::vector<Page> PlanMacroPages(size_t total, size_t pageSize);

} // namespace kivo::protocol
