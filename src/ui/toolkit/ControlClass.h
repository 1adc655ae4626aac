#pragma once

// The class name every control is registered under (ControlFactory.h), named once here, so that
// code creates a control by its type instead of repeating the type as a string:
//
//     auto* ok = dialog.Create<MButton>(kIdOk, {}, "OK");
//
// Any thread (constants only).

#include "ui/toolkit/CirclePalette.h"
#include "ui/toolkit/ComplexControls.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/ImageView.h"
#include "ui/toolkit/KeyFuncValue.h"
#include "ui/toolkit/KeyTestCtrl.h"
#include "ui/toolkit/LcdControls.h"
#include "ui/toolkit/MacroLists.h"
#include "ui/toolkit/MatrixScreen.h"
#include "ui/toolkit/NimbusEffect.h"

namespace kivo {

template <class T> struct ControlClassName;

#define KIVO_CONTROL_CLASS(T)                                                                                \
    template <> struct ControlClassName<T> { static constexpr const char* value = #T; }

// Simple controls.
KIVO_CONTROL_CLASS(MText);
KIVO_CONTROL_CLASS(MPicture);
KIVO_CONTROL_CLASS(CGifPicture);
KIVO_CONTROL_CLASS(MButton);
KIVO_CONTROL_CLASS(MButton3);
KIVO_CONTROL_CLASS(CImageButton);
KIVO_CONTROL_CLASS(CIconButton);
KIVO_CONTROL_CLASS(CTextButton);
KIVO_CONTROL_CLASS(CHelpButton);
KIVO_CONTROL_CLASS(CArea);
KIVO_CONTROL_CLASS(CRoundArea);
KIVO_CONTROL_CLASS(MComboBox);
KIVO_CONTROL_CLASS(MEdit);
KIVO_CONTROL_CLASS(MSlider);
KIVO_CONTROL_CLASS(MProgress);
KIVO_CONTROL_CLASS(CSwitchButton);
KIVO_CONTROL_CLASS(CCheckButton);
KIVO_CONTROL_CLASS(CRadioButton);
KIVO_CONTROL_CLASS(CColorButton);
KIVO_CONTROL_CLASS(MTabCtrl);
KIVO_CONTROL_CLASS(MTabLayout);
KIVO_CONTROL_CLASS(TabCtrlEx);
// Complex controls.
KIVO_CONTROL_CLASS(CDeviceList);
KIVO_CONTROL_CLASS(BatteryCtrl);
KIVO_CONTROL_CLASS(KeyboardCtrl);
KIVO_CONTROL_CLASS(KeyLayerCtrl);
KIVO_CONTROL_CLASS(ProfileList);
KIVO_CONTROL_CLASS(KeyFuncValue);
KIVO_CONTROL_CLASS(CirclePalette);
KIVO_CONTROL_CLASS(MacroList);
KIVO_CONTROL_CLASS(CRecordList);
KIVO_CONTROL_CLASS(CKeyTestCtrl);
KIVO_CONTROL_CLASS(LCDViewCtrl);
KIVO_CONTROL_CLASS(LCDViewList);
KIVO_CONTROL_CLASS(ImageView);
KIVO_CONTROL_CLASS(ImageViewList);
KIVO_CONTROL_CLASS(LCDPalette2);
KIVO_CONTROL_CLASS(LcdScreenView);
KIVO_CONTROL_CLASS(LCDPalette3);
KIVO_CONTROL_CLASS(NimbusEffect);
KIVO_CONTROL_CLASS(MatrixScreen);

#undef KIVO_CONTROL_CLASS

} // namespace kivo
