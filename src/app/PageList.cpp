/*
 * Builds the window's pages and wires them to one another. Pages that others depend on are created
 * first, and later constructors receive plain references to them, so the order below settles both
 * what can be passed on and the order of the returned list. Ownership of the pages goes to the
 * caller with the vector.
 */
#include "app/PageList.h"

#include "pages/device/DevicePage.h"
#include "pages/keys/KeysPage.h"
#include "pages/lighting/LightPage.h"
#include "pages/macros/MacrosPage.h"
#include "pages/matrix/MatrixPage.h"
#include "pages/music/MusicPage.h"
#include "pages/profiles/ProfilesPage.h"
#include "pages/screen/ScreenPage.h"
#include "pages/settings/SettingsPage.h"
#include "pages/system/SystemPage.h"
#include "pages/update/UpdatePage.h"

namespace kivo {

std::vector<std::unique_ptr<KeyboardPage>> MakePages(DeviceManager& devices) {
    std::vector<std::unique_ptr<KeyboardPage>> pages;
    auto profiles = std::make_unique<ProfilesPage>();
    // Taken before the move, because `profiles` is null afterwards. The reference stays good:
    // moving the unique_ptr, or the vector growing, leaves the page itself where it is on the
    // heap.
    ProfilesPage& profileList = *profiles;
    pages.push_back(std::move(profiles));
    auto system = std::make_unique<SystemPage>(devices, profileList);
    SystemPage& systemPage = *system;
    pages.push_back(std::move(system));
    pages.push_back(std::make_unique<DevicePage>());
    pages.push_back(std::make_unique<SettingsPage>());
    // After the system page: its device-data read runs before this page's refresh.
    auto keys = std::make_unique<KeysPage>(devices, systemPage, profileList);
    KeysPage& keysPage = *keys;
    pages.push_back(std::move(keys));
    pages.push_back(std::make_unique<MacrosPage>(devices, systemPage, profileList, keysPage));
    pages.push_back(std::make_unique<LightPage>(devices, systemPage, profileList));
    pages.push_back(std::make_unique<UpdatePage>());
    pages.push_back(std::make_unique<ScreenPage>(devices));
    auto music = std::make_unique<MusicPage>(devices, profileList);
    MusicPage& musicPage = *music;
    pages.push_back(std::move(music));
    // After the music page: its stream step comes first in a period with both streams.
    pages.push_back(std::make_unique<MatrixPage>(devices, systemPage, profileList, musicPage));
    return pages;
}

} // namespace kivo
