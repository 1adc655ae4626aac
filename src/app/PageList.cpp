/*
 * Builds the main window's pages and hands the caller sole ownership of them, giving the device
 * manager just to the pages whose constructors take it.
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
    // A unique_ptr can only be moved, so the pages are pushed one by one; a braced list of them
    // would need copies and would not compile.
    std::vector<std::unique_ptr<KeyboardPage>> pages;
    pages.push_back(std::make_unique<ProfilesPage>());
    pages.push_back(std::make_unique<SystemPage>());
    pages.push_back(std::make_unique<DevicePage>());
    pages.push_back(std::make_unique<SettingsPage>());
    pages.push_back(std::make_unique<KeysPage>());
    pages.push_back(std::make_unique<MacrosPage>(devices));
    pages.push_back(std::make_unique<LightPage>(devices));
    pages.push_back(std::make_unique<UpdatePage>());
    pages.push_back(std::make_unique<ScreenPage>(devices));
    pages.push_back(std::make_unique<MusicPage>(devices));
    pages.push_back(std::make_unique<MatrixPage>(devices));
    return pages;
}

} // namespace kivo
