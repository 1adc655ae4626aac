/*
 * Turns stored macro steps into the bytes the keyboard plays and plans the pages that carry them.
 * BuildMacroImage passes each step list through MacroActions, which asks TargetOf for the code and
 * flags of a step, and through EncodeMacroBlock, then places the blocks behind an offset table.
 * PlanMacroPages needs only the finished image's length and a page size. Nothing is kept between
 * calls.
 */
#include "device/protocol/MacroImageCodec.h"

#include "catalog/KeyCodes.h"

#include <algorithm>

namespace kivo::protocol {

namespace {

constexpr uint8_t kPress = 0x80;
constexpr uint8_t kKindUsage = 1;
constexpr uint8_t kKindModifier = 2;
constexpr uint8_t kKindMouse = 3;
constexpr uint8_t kWheelCode = 0x44;
constexpr uint8_t kWheelPress = 0x07;
constexpr uint8_t kWheelUpRelease = 0x01;
constexpr uint8_t kWheelDownRelease = 0xFF;

// What a step sends: code and flags, or nothing.
struct Target {
    bool valid = false;
    uint8_t code = 0;
    uint8_t flags = 0;
};

// The usage has to fit the one code byte, so 0 and anything above 255 give an invalid target.
// Modifiers send their bit instead of their usage, and the kind in the low flag bits tells the two
// apart.
Target KeyTarget(int vk, bool press) {
    const int usage = VirtualKeyToUsage(CapturedKeyName(vk, CaptureVariant::Hook).vk);
    if (usage <= 0 || usage > 0xFF)
        return {};
    const uint8_t pressBit = press ? kPress : 0;
    if (IsModifierUsage(usage))
        return {true, static_cast<uint8_t>(ModifierBit(usage)),
                static_cast<uint8_t>(pressBit | kKindModifier)};
    return {true, static_cast<uint8_t>(usage), static_cast<uint8_t>(pressBit | kKindUsage)};
}

// The wheel is recognised by the step's text before `value` is looked at, so a scroll step's value
// plays no part.
Target MouseTarget(const MacroStepRecord& step, bool press) {
    if (step.desc.find("Scroll Up") != std::string::npos)
        return {true, kWheelCode, press ? kWheelPress : kWheelUpRelease};
    if (step.desc.find("Scroll Down") != std::string::npos)
        return {true, kWheelCode, press ? kWheelPress : kWheelDownRelease};
    switch (step.value) {
    case kMouseButtonLeft:
    case kMouseButtonRight:
    case kMouseButtonMiddle:
    case kMouseButtonBack:
    case kMouseButtonForward:
        return {true, static_cast<uint8_t>(step.value),
                static_cast<uint8_t>((press ? kPress : 0) | kKindMouse)};
    default:
        return {};
    }
}

Target TargetOf(const MacroStepRecord& step) {
    switch (step.type) {
    case kStepKeyDown:
        return KeyTarget(step.value, true);
    case kStepKeyUp:
        return KeyTarget(step.value, false);
    case kStepMouseDown:
        return MouseTarget(step, true);
    case kStepMouseUp:
        return MouseTarget(step, false);
    default:
        return {};
    }
}

// Clamps before narrowing: 70,000 ms becomes 65,535, where a bare cast would wrap to 4,464.
uint16_t CappedDelay(long long ms) {
    return static_cast<uint16_t>(std::clamp<long long>(ms, 0, kMaxActionDelayMs));
}

void PutLe16(std::vector<uint8_t>& bytes, size_t at, size_t value) {
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

} // namespace

// `pending` gathers the wait owed to the next action. A key down with delay_time 50, a pause of
// 200 and the key up give the release a delay of 250. Negative times count as 0.
std::vector<MacroAction> MacroActions(std::span<const MacroStepRecord> steps, int* skipped) {
    std::vector<MacroAction> actions;
    // Pressed and not yet released: (code, kind) in press order. The wheel is never held.
    std::vector<std::pair<uint8_t, uint8_t>> held;
    long long pending = 0;
    int notSent = 0;
    for (const MacroStepRecord& step : steps) {
        if (step.type == kStepPause) {
            pending += std::max(0, step.value);
            continue;
        }
        const Target target = TargetOf(step);
        if (!target.valid) {
            ++notSent;
            pending += std::max(0, step.delay_time);
            continue;
        }
        actions.push_back({CappedDelay(pending), target.code, target.flags});
        // Replaces the sum instead of adding to it, because the action just stored has used it up.
        pending = std::max(0, step.delay_time);
        const bool mouse = step.type == kStepMouseDown || step.type == kStepMouseUp;
        // Wheel flags break the bit 7 rule: the scroll-down release, 0xFF, has it set and would be
        // recorded as held. The `mouse` test is needed because a keyboard usage can also be 0x44.
        if (mouse && target.code == kWheelCode)
            continue;
        const std::pair<uint8_t, uint8_t> key{target.code, static_cast<uint8_t>(target.flags & 0x7F)};
        // Erasing first keeps a repeated press in the list once, at its latest place.
        std::erase(held, key);
        if ((target.flags & kPress) != 0)
            held.push_back(key);
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        // With the press bit masked off, the stored kind already is the release's flags byte. The
        // first release takes the remaining wait and the others follow with 0.
        actions.push_back({CappedDelay(pending), it->first, it->second});
        pending = 0;
    }
    if (skipped)
        *skipped = notSent;
    return actions;
}

size_t MacroBlockBytes(size_t actionCount) {
    return actionCount == 0 ? 0 : kMacroBlockHeaderBytes + kMacroActionBytes * actionCount;
}

std::vector<uint8_t> EncodeMacroBlock(std::span<const MacroAction> actions) {
    std::vector<uint8_t> block(MacroBlockBytes(actions.size()), 0);
    if (block.empty())
        return block;
    PutLe16(block, 0, actions.size());
    size_t at = kMacroBlockHeaderBytes;
    for (const MacroAction& action : actions) {
        PutLe16(block, at, action.delayMs);
        block[at + 2] = action.code;
        block[at + 3] = action.flags;
        at += kMacroActionBytes;
    }
    return block;
}

MacroImage BuildMacroImage(std::span<const std::vector<MacroStepRecord>> macros, size_t areaBytes) {
    MacroImage image;
    const size_t tableEnd = kMacroImageHeaderBytes + 2 * macros.size();
    std::vector<std::vector<uint8_t>> blocks;
    blocks.reserve(macros.size());
    image.wantedBytes = tableEnd;
    for (const std::vector<MacroStepRecord>& steps : macros) {
        int skipped = 0;
        blocks.push_back(EncodeMacroBlock(MacroActions(steps, &skipped)));
        image.skippedSteps += skipped;
        // Counted before the fit is checked, so the total includes macros that end up left out.
        image.wantedBytes += blocks.back().size();
    }
    // The offsets and the length are 16-bit: an area beyond 64 KiB cannot be addressed.
    const size_t room = std::min<size_t>(areaBytes, 0xFFFF);
    if (tableEnd > room) {
        for (size_t i = 0; i < blocks.size(); ++i)
            if (!blocks[i].empty())
                image.leftOut.push_back(static_cast<int>(i));
        return image;
    }

    std::vector<uint8_t>& bytes = image.bytes;
    bytes.assign(tableEnd, 0);
    bytes[0] = 0xAA;
    bytes[1] = 0x55;
    PutLe16(bytes, 4, macros.size());
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (blocks[i].empty())
            continue;
        if (bytes.size() + blocks[i].size() > room) {
            image.leftOut.push_back(static_cast<int>(i));
            continue;
        }
        // The current end of the image is the block's offset. With three macros the table ends at
        // 14; a first block of two actions takes 12 bytes, so the next block sent starts at 26.
        // Entries never filled in stay 0.
        PutLe16(bytes, kMacroImageHeaderBytes + 2 * i, bytes.size());
        bytes.insert(bytes.end(), blocks[i].begin(), blocks[i].end());
    }
    // The length can only be written once the last block is in place; `room` keeps it within 16
    // bits.
    PutLe16(bytes, 2, bytes.size());
    return image;
}

size_t MacroPageSize(int link, size_t outputReportLength) {
    constexpr int kReceiverLink = 1;
    return link == kReceiverLink ? frame::kSmallPage : PageSizeFor(outputReportLength);
}

std::vector<Page> PlanMacroPages(size_t total, size_t pageSize) {
    std::vector<Page> pages;
    if (total == 0 || pageSize == 0)
        return pages;
    for (size_t offset = 0; offset + pageSize <= total; offset += pageSize)
        pages.push_back({offset, pageSize});
    // For pages of 56, 100 bytes give 56 and 44, while 112 give 56, 56 and an empty page at offset
    // 112.
    pages.push_back({total - total % pageSize, total % pageSize});
    return pages;
}

} // namespace kivo::protocol
