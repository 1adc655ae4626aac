/*
 * Enters a creator for each complex control in the control factory, under the name
 * ControlClassName gives its type, so that MakeControl can build it from that name.
 */
#include "ui/toolkit/ComplexControls.h"

#include "ui/toolkit/CirclePalette.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/ControlFactory.h"
#include "ui/toolkit/ImageView.h"
#include "ui/toolkit/KeyFuncValue.h"
#include "ui/toolkit/KeyTestCtrl.h"
#include "ui/toolkit/LcdControls.h"
#include "ui/toolkit/MacroLists.h"
#include "ui/toolkit/MatrixScreen.h"
#include "ui/toolkit/NimbusEffect.h"

namespace kivo {

namespace {

// The result can be dropped: registration fails only for an empty name or factory, and neither
// occurs here. A second call replaces the entry with an equivalent one.
template <class T> void Register() {
    (void)RegisterControlClass(ControlClassName<T>::value, [] { return std::unique_ptr<MControl>(new T()); });
}

} // namespace

// Until this has run, MakeControl returns nullptr for these names.
void RegisterComplexControls() {
    Register<CDeviceList>();
    Register<BatteryCtrl>();
    Register<KeyboardCtrl>();
    Register<KeyLayerCtrl>();
    Register<ProfileList>();
    Register<KeyFuncValue>();
    Register<CirclePalette>();
    Register<MacroList>();
    Register<CRecordList>();
    Register<CKeyTestCtrl>();
    Register<LCDViewCtrl>();
    Register<LCDViewList>();
    Register<ImageView>();
    Register<ImageViewList>();
    Register<LCDPalette2>();
    Register<LcdScreenView>();
    Register<LCDPalette3>();
    Register<NimbusEffect>();
    Register<MatrixScreen>();
}

} // namespace kivo
