#include "ui/toolkit/Manager.h"

#include "platform/Paths.h"
#include "ui/toolkit/MDialog.h"
#include "ui/toolkit/ToolkitQt.h"

#include <algorithm>
#include <mutex>
#include <system_error>

namespace kivo {

namespace fs = std::filesystem;

namespace {

struct Settings {
    std::mutex mutex;
    std::string deviceName = "KIVO HUB";
    std::string theme = "default";
};

Settings& Shared() {
    // Built on first use, so code that runs during static initialisation can already call the
    // setters.
    static Settings settings;
    return settings;
}

std::atomic<bool> colorAdaptation{true};
std::atomic<unsigned> skinGeneration{1};
std::atomic<double> uiScale{1.0};

bool IsFile(const fs::path& path) {
    std::error_code ec;
    // The error_code overload reports a missing or unreadable path as false instead of throwing; a
    // folder is false too.
    return fs::is_regular_file(path, ec);
}

} // namespace

void Manager::SetDeviceName(const std::string& name) {
    {
        std::lock_guard lock(Shared().mutex);
        Shared().deviceName = name;
    }
    SetProductName(name);
}

std::string Manager::GetDeviceName() {
    std::lock_guard lock(Shared().mutex);
    return Shared().deviceName;
}

void Manager::SetUiScale(double scale) {
    uiScale = std::clamp(scale, 0.25, 4.0);
}

double Manager::GetUiScale() {
    return uiScale.load();
}

void Manager::SetThemeSkins(const std::string& theme) {
    {
        std::lock_guard lock(Shared().mutex);
        Shared().theme = theme.empty() ? "default" : theme;
    }
    // Bumped after the theme is stored, so whoever sees the new number also reads the new theme.
    skinGeneration.fetch_add(1);
}

std::string Manager::GetThemeSkins() {
    std::lock_guard lock(Shared().mutex);
    return Shared().theme;
}

fs::path Manager::SkinFolder() {
    return ProgramFolder() / "skins" / GetThemeSkins();
}

fs::path Manager::FindSkin(const std::string& file) {
    if (file.empty())
        return {};
    std::string name = file;
    // Backslashes separate folders only on Windows, and the prefix test below expects forward
    // slashes.
    std::replace(name.begin(), name.end(), '\\', '/');
    const fs::path given(name);
    if (given.is_absolute())
        return IsFile(given) ? given : fs::path();
    // A name with this prefix already states its folder, so it gets no fallback to the default
    // theme.
    if (name.rfind("skins/", 0) == 0) {
        const fs::path path = ProgramFolder() / given;
        return IsFile(path) ? path : fs::path();
    }
    // With theme "blue", "btn.png" is tried as skins/blue/btn.png, then as skins/default/btn.png.
    const fs::path themed = SkinFolder() / given;
    if (IsFile(themed))
        return themed;
    const fs::path fallback = ProgramFolder() / "skins" / "default" / given;
    return IsFile(fallback) ? fallback : fs::path();
}

void Manager::SetColorAdaptation(bool on) {
    colorAdaptation.store(on);
}
bool Manager::GetColorAdaptation() {
    return colorAdaptation.load();
}
unsigned Manager::SkinGeneration() {
    return skinGeneration.load();
}

// ---- PaintManager ---------------------------------------------------------------------------

void PaintManager::SetBackColor(Color c1, Color c2) {
    back1_.store(c1);
    back2_.store(c2);
    dialog_.InvalidateRect(nullptr);
}

void PaintManager::GetBackColor(Color* c1, Color* c2) const {
    if (c1)
        *c1 = back1_.load();
    if (c2)
        *c2 = back2_.load();
}

void PaintManager::RefreshControls() {
    MDialog* dialog = &dialog_;
    toolkit_detail::Access::Impl(dialog_).Run([dialog](toolkit_detail::WindowWidget& w) {
        // The widget may have another owner, or none, by the time this runs; the dialog pointer is
        // used only after this match.
        if (w.owner != dialog)
            return;
        for (MControl* control : dialog->GetControls())
            toolkit_detail::Access::RunApply(*control);
        w.update();
    });
}

} // namespace kivo
