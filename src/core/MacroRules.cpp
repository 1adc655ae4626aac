/*
 * Turns stored macro names, typed delays, key codes and step lists into the captions and values
 * the macro page works with. The text helpers keep no state and hand back new strings. Prefix and
 * suffix tests compare bytes, while cutting text goes by UTF-8 characters. Only the fit check
 * reads the database: it puts the edited steps in place of the stored ones and measures the image
 * the uploader's codec would build.
 */
#include "core/MacroRules.h"

#include "catalog/KeyCodes.h"
#include "core/MacroUploader.h"
#include "storage/KeyboardDB.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kivo {

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Byte length of the UTF-8 sequence starting with `lead` (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    // ASCII and continuation bytes (0x80-0xBF) both end here, so malformed text still advances by
    // a byte and a loop over it ends.
    return 1;
}

std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which UTF-8
    // bytes become where char is signed.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

constexpr const char* kArrowDown = "\xE2\x86\x93  ";
constexpr const char* kArrowUp = "\xE2\x86\x91  ";

} // namespace

std::string DropCharacters(const std::string& text, size_t count) {
    size_t at = 0;
    for (size_t i = 0; i < count && at < text.size(); ++i)
        at += SequenceLength(static_cast<unsigned char>(text[at]));
    // A sequence cut short at the end can carry `at` past the size, where substr would throw; the
    // comparison returns an empty string instead.
    return at >= text.size() ? std::string() : text.substr(at);
}

std::string MacroListCaption(const std::string& name, const std::string& newMacroText,
                             const std::string& copyText) {
    std::string caption = name;
    // Both prefixes are dropped as characters: "Custom" is 6, "自定义" 3 (9 bytes).
    if (StartsWith(name, "Custom"))
        caption = newMacroText + DropCharacters(name, 6);
    else if (StartsWith(name, "\xE8\x87\xAA\xE5\xAE\x9A\xE4\xB9\x89"))
        caption = newMacroText + DropCharacters(name, 3);
    // Runs on the caption after the prefix change: with "Macro" and "copy" as the texts, "Custom
    // 1Copy" becomes "Macro 1Copy", then "Macro 1 copy". The suffix test has succeeded by then, so
    // find cannot return npos.
    for (const char* copy : {"Copy", "\xE5\xA4\x8D\xE5\x88\xB6"}) {
        if (EndsWith(caption, copy))
            return caption.substr(0, caption.find(copy)) + " " + copyText;
    }
    return caption;
}

std::string NewMacroName(const std::vector<std::string>& captions, const std::string& newMacroText) {
    std::string name;
    for (int n = 1; n <= 1000; ++n) {
        name = newMacroText + " " + std::to_string(n);
        if (std::find(captions.begin(), captions.end(), name) == captions.end())
            return name;
    }
    return name;
}

int StepDelayOf(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // Comes before the range test so that trailing text wins: "12ms" gives 1, as does a huge
    // number followed by a letter. from_chars also rejects leading blanks and a plus sign.
    if (text.empty() || error == std::errc::invalid_argument || stop != end)
        return kMinStepDelayMs;
    // On overflow from_chars leaves `value` at 0, so the sign in the text has to pick the limit.
    if (error == std::errc::result_out_of_range)
        return text[0] == '-' ? kMinStepDelayMs : kMaxStepDelayMs;
    // Clamped as long long before the cast: 5000000000 becomes 10000 rather than a wrapped int.
    return static_cast<int>(std::clamp<long long>(value, kMinStepDelayMs, kMaxStepDelayMs));
}

std::string KeyStepCaption(bool down, int vk) {
    return std::string(down ? kArrowDown : kArrowUp) + CapturedKeyName(vk, CaptureVariant::Hook).caption;
}

std::string MouseButtonName(int button) {
    switch (button) {
    case kMouseButtonLeft:
        return "MouseL";
    case kMouseButtonRight:
        return "MouseR";
    case kMouseButtonMiddle:
        return "MouseM";
    case kMouseButtonBack:
        return "Backward";
    case kMouseButtonForward:
        return "Forward";
    default:
        return {};
    }
}

std::string MouseStepCaption(bool down, int button) {
    return std::string(down ? kArrowDown : kArrowUp) + MouseButtonName(button);
}

std::string PauseCaption(int ms) {
    return std::to_string(ms) + " ms";
}

int VirtualKeyOfName(const std::string& name) {
    const std::string wanted = Lower(name);
    if (wanted.empty())
        return 0;
    for (int vk = 1; vk < 0xFF; ++vk) {
        const CapturedKey key = CapturedKeyName(vk, CaptureVariant::Hook);
        // A code counts only if the lookup gives the same code back and it has a usage above 0.
        // The lowest matching code wins when captions are equal.
        if (key.vk == vk && VirtualKeyToUsage(vk) > 0 && Lower(key.caption) == wanted)
            return vk;
    }
    return 0;
}

std::vector<MacroStepRecord> NumberedSteps(int macroId, std::vector<MacroStepRecord> steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].macro_id = macroId;
        steps[i].record_index = static_cast<int>(i);
        // Clears the row ids the steps came with; `steps` is a copy, so the caller's list keeps
        // its own.
        steps[i].record_id = 0;
    }
    return steps;
}

bool MacrosFitInArea(KeyboardDB& db, size_t areaBytes, int macroId,
                     const std::vector<MacroStepRecord>& steps) {
    if (areaBytes == 0)
        return true;
    std::vector<MacroRecord> macros;
    (void)db.ListMacros(macros);
    std::vector<std::vector<MacroStepRecord>> all(macros.size());
    for (size_t i = 0; i < macros.size(); ++i) {
        // The new steps stand at the macro's own place in the list. They count only when `macroId`
        // is already stored.
        if (macros[i].macro_id == macroId)
            all[i] = steps;
        else
            (void)db.ListMacroSteps(macros[i].macro_id, all[i]);
    }
    return protocol::BuildMacroImage(all, areaBytes).wantedBytes <= areaBytes;
}

} // namespace kivo
