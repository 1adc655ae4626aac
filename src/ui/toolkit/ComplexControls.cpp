/*
 * Fills the control factory with the larger controls, pairing each class name with a function that
 * builds that class. Names are plain strings matched exactly at lookup, so a changed spelling here
 * makes creation by the old name fail at run time, not at compile time.
 */
#include "ui/toolkit/ComplexControls.h"

#include "ui/toolkit/CirclePalette.h"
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

// T needs a default constructor and must derive from MControl. The result can be dropped because
// registration refuses only an empty name or factory, and neither occurs here.
template <class T> void Register(const char* name) {
    (void)RegisterControlClass(name, [] { return std::unique_ptr<MControl>(new T()); });
}

} // namespace

void RegisterComplexControls() {
    Register<CDeviceList>("CDeviceList");
    Register<BatteryCtrl>("BatteryCtrl");
    Register<KeyboardCtrl>("KeyboardCtrl");
    Register<KeyLayerCtrl>("KeyLayerCtrl");
    Register<ProfileList>("ProfileList");
    Register<KeyFuncValue>("KeyFuncValue");
    Register<CirclePalette>("CirclePalette");
    Register<MacroList>("MacroList");
    Register<CRecordList>("CRecordList");
    Register<CKeyTestCtrl>("CKeyTestCtrl");
    Register<LCDViewCtrl>("LCDViewCtrl");
    Register<LCDViewList>("LCDViewList");
    Register<ImageView>("ImageView");
    Register<ImageViewList>("ImageViewList");
    Register<LCDPalette2>("LCDPalette2");
    Register<LcdScreenView>("LcdScreenView");
    Register<LCDPalette3>("LCDPalette3");
    Register<NimbusEffect>("NimbusEffect");
    Register<MatrixScreen>("MatrixScreen");
}

} // namespace kivo
