#include "app/PageList.h"

#include "pages/device/DevicePage.h"
#include "pages/profiles/ProfilesPage.h"
#include "pages/settings/SettingsPage.h"
#include "pages/system/SystemPage.h"
#include "pages/update/UpdatePage.h"

namespace kivo {

std::vector<std::unique_ptr<KeyboardPage>> MakePages(DeviceManager& devices) {
    std::vector<std::unique_ptr<KeyboardPage>> pages;
    auto profiles = std::make_unique<ProfilesPage>();
    ProfilesPage& profileList = *profiles;
    pages.push_back(std::move(profiles));
    pages.push_back(std::make_unique<SystemPage>(devices, profileList));
    pages.push_back(std::make_unique<DevicePage>());
    pages.push_back(std::make_unique<SettingsPage>());
    pages.push_back(std::make_unique<UpdatePage>());
    return pages;
}

} // namespace kivo
