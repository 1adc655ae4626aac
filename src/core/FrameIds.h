#pragma once

// Control ids of the main window's frame (everything outside the pages), its page tabs and
// its page layouts. The window controller finds the frame's controls by these ids after
// BuildMainFrame; the class each id is created as is given in the comment.

namespace kivo::frame {

// ---- backgrounds, header and left panel ---------------------------------------------------
inline constexpr int kIdMainBackground = 30; // MPicture: still background behind the pages (hidden)
inline constexpr int kIdHomeBackground = 31; // CGifPicture: animated background of the home view
inline constexpr int kIdVerticalLine = 32;   // CArea: separator right of the left panel
inline constexpr int kIdHeaderLine = 33;     // CArea: separator under the header
inline constexpr int kIdVersionLabel = 34;   // MText: program version (only with a version text)
inline constexpr int kIdLeftPanel = 35;      // MPicture: left panel background
inline constexpr int kIdLogo = 36;           // MPicture: logo
inline constexpr int kIdProductTitle = 37;   // MText: product title
inline constexpr int kIdModelName = 38;      // MText: name of the selected model
inline constexpr int kIdCloseButton = 39;    // CImageButton: close
inline constexpr int kIdMinButton = 40;      // CImageButton: minimise
inline constexpr int kIdSettingButton = 42;  // CImageButton: opens the settings page
inline constexpr int kIdWebsiteButton = 43;  // CImageButton: website link (hidden without one)
inline constexpr int kIdSkinsButton = 45;    // CImageButton: background menu

// ---- connection state ------------------------------------------------------------------------
inline constexpr int kIdBattery = 46; // BatteryCtrl: battery and connection state
inline constexpr int kIdUsbMode = 47; // MPicture: wired-mode icon

// ---- profiles ----------------------------------------------------------------------------------
inline constexpr int kIdProfileManagerFrame = 48;   // CRoundArea: frame of the profile-manager button
inline constexpr int kIdProfileManagerIcon = 49;    // MPicture: its icon
inline constexpr int kIdProfileManagerButton = 50;  // CTextButton: opens the profile manager
inline constexpr int kIdProfileAreaBackground = 51; // MPicture: profile area background
inline constexpr int kIdProfileAreaTitle = 52;      // MText: profile area title
inline constexpr int kIdProfileList = 53;           // ProfileList: the profiles of the model
inline constexpr int kIdAddProfileButton = 54;      // CImageButton: add profile
inline constexpr int kIdImportProfileButton = 55;   // CImageButton: import profile

// ---- keyboard picture and key-page frame controls ------------------------------------------
inline constexpr int kIdKeyLayer = 56;     // KeyLayerCtrl: Fn-layer choice
inline constexpr int kIdKeyTest = 57;      // CKeyTestCtrl: key test (created once its class is registered)
inline constexpr int kIdKeyboard = 58;     // KeyboardCtrl: keyboard picture
inline constexpr int kIdNimbusEffect = 59; // NimbusEffect: music preview (created once registered)
inline constexpr int kIdRestoreKeyButton = 60;   // MButton: restore the selected key
inline constexpr int kIdRestoreLayerButton = 61; // MButton: restore the whole layer
// CImageButton and a CTextButton with the same id on top of it (GetControl finds the
// picture button; both notify with this id): opens the information picture dialog.
inline constexpr int kIdInfoButton = 64;
inline constexpr int kIdCover = 65; // CRoundArea: dims the window while a modal dialog is open

// ---- page tabs -----------------------------------------------------------------------------------
inline constexpr int kIdTabAreaBackground = 66; // MPicture: tab area background
inline constexpr int kIdTabAreaTitle = 67;      // MText: tab area title
inline constexpr int kIdTabs = 68;              // MTabCtrl: the page tabs (hidden until a model is connected)

// ---- page layouts (MTabLayout) -------------------------------------------------------------------
inline constexpr int kLayoutHome = 69;        // home view (shown at start)
inline constexpr int kLayoutCustomKey = 70;   // custom keys
inline constexpr int kLayoutLight = 71;       // lighting
inline constexpr int kLayoutMacro = 72;       // macros
inline constexpr int kLayoutDevice = 73;      // device page (firmware, reset)
inline constexpr int kLayoutCustomLight = 75; // custom lighting and music-lighting effects
inline constexpr int kLayoutMusic = 76;       // music lighting and matrix screen
inline constexpr int kLayoutScreen = 77;      // screen editor (not a tab page)
inline constexpr int kLayoutSystem = 78;      // keyboard system settings
inline constexpr int kLayoutSettings = 79;    // program settings (not a tab page, covers the window)

// ---- device list ---------------------------------------------------------------------------------
inline constexpr int kIdDeviceListTitle = 80; // MText: device list title (hidden)
inline constexpr int kIdDeviceList = 81;      // CDeviceList: known models with link, state and battery

// ---- keyboard access notice (home view; shown while a keyboard cannot be opened) ----------------
inline constexpr int kIdAccessNoticeBox = 82;  // CRoundArea: its background
inline constexpr int kIdAccessNoticeText = 83; // MText: which keyboard, why, and the fix
inline constexpr int kIdAccessFixButton = 84;  // MButton: runs the fix as administrator

// ---- lighting-app notice (left panel; shown while an app streams colours to the keyboard) -------
inline constexpr int kIdAppControlBox = 85;    // CRoundArea: its background
inline constexpr int kIdAppControlText = 86;   // MText: an app controls the lights
inline constexpr int kIdAppControlButton = 87; // MButton: the user takes the lights back

// ---- tab ids of kIdTabs ---------------------------------------------------------------------------
inline constexpr int kTabHome = 0;
inline constexpr int kTabLight = 1;
inline constexpr int kTabMatrix = 2; // custom lighting; starts hidden
inline constexpr int kTabMusic = 3;
inline constexpr int kTabCustomKey = 4;
inline constexpr int kTabMacro = 5;
inline constexpr int kTabScreen = 6; // LCD screen
inline constexpr int kTabSystem = 7;
inline constexpr int kTabDevice = 8;
// The tabs of the pages a keyboard may have (the catalogue says which it shows).
inline constexpr int kPageTabs[] = {kTabLight, kTabMatrix, kTabMusic,  kTabCustomKey,
                                    kTabMacro, kTabScreen, kTabSystem, kTabDevice};

// Every page layout id, in creation order.
inline constexpr int kPageLayouts[] = {kLayoutHome,   kLayoutCustomKey,   kLayoutLight, kLayoutMacro,
                                       kLayoutDevice, kLayoutCustomLight, kLayoutMusic, kLayoutScreen,
                                       kLayoutSystem, kLayoutSettings};

// The model name shown until a model is selected.
inline constexpr const char* kNoModelName = "Nimbus 80";

} // namespace kivo::frame
