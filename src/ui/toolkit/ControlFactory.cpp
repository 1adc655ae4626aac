/*
 * Keeps one process-wide table from class name to creator function, through which controls are
 * built by name. The simple controls are entered when the table is first used, and
 * RegisterControlClass adds others or replaces entries. One mutex guards each access to the table,
 * but creators run outside it.
 */
#include "ui/toolkit/ControlFactory.h"

#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"

#include <map>
#include <mutex>

namespace kivo {

namespace {

// Name and creator come from the same type, so they cannot disagree. A type without a
// ControlClassName specialisation does not compile.
template <class T> std::pair<const std::string, ControlFactory> Entry() {
    return {ControlClassName<T>::value, [] {
                return std::unique_ptr<MControl>(new T());
            }};
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, ControlFactory> classes;

    Registry() {
        // The simple controls; the complex ones are registered by the code that builds them.
        classes = {
            Entry<MText>(),        Entry<MPicture>(),     Entry<CGifPicture>(),  Entry<MButton>(),
            Entry<MButton3>(),     Entry<CImageButton>(), Entry<CIconButton>(),  Entry<CTextButton>(),
            Entry<CHelpButton>(),  Entry<CArea>(),        Entry<CRoundArea>(),   Entry<MComboBox>(),
            Entry<MEdit>(),        Entry<MSlider>(),      Entry<MProgress>(),    Entry<CSwitchButton>(),
            Entry<CCheckButton>(), Entry<CRadioButton>(), Entry<CColorButton>(), Entry<MTabCtrl>(),
            Entry<MTabLayout>(),   Entry<TabCtrlEx>(),
        };
    }
};

// Built on the first call, which C++ makes thread-safe, so registration works even from another
// file's static initialiser.
Registry& Classes() {
    static Registry registry;
    return registry;
}

} // namespace

bool RegisterControlClass(const std::string& className, ControlFactory factory) {
    if (className.empty() || !factory)
        return false;
    Registry& registry = Classes();
    std::lock_guard lock(registry.mutex);
    registry.classes[className] = std::move(factory);
    return true;
}

bool IsControlClassRegistered(const std::string& className) {
    Registry& registry = Classes();
    std::lock_guard lock(registry.mutex);
    return registry.classes.count(className) != 0;
}

std::unique_ptr<MControl> MakeControl(const std::string& className) {
    // The creator is copied under the lock and called after its release. The mutex is not
    // recursive, so a control whose constructor uses the factory would otherwise deadlock.
    ControlFactory factory;
    {
        Registry& registry = Classes();
        std::lock_guard lock(registry.mutex);
        auto it = registry.classes.find(className);
        if (it == registry.classes.end())
            return nullptr;
        factory = it->second;
    }
    return factory();
}

std::vector<std::string> RegisteredControlClasses() {
    Registry& registry = Classes();
    std::lock_guard lock(registry.mutex);
    std::vector<std::string> names;
    // The map iterates in key order, which gives the sorted result.
    for (const auto& [name, factory] : registry.classes)
        names.push_back(name);
    return names;
}

} // namespace kivo
