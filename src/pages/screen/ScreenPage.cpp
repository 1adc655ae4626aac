/*
 * Runs the page on which the user manages and edits animations for the keyboard's screen, and
 * passes the keyboard commands on to the transfer object. Attach routes control events and
 * messages to the handlers, InitUI creates the controls, UISize places them, and entering the page
 * loads the library of the current model. Choosing an animation fills the frame list, and
 * ShowFrame puts one of its frames in the editor. Edits live in work files and set dirty_;
 * SaveLayer stores them through ScreenLibrary, and ConfirmUnsaved offers that before another
 * animation takes over. currentLayer_, currentFrame_ and preview_ must stay in step with the two
 * lists and the editor.
 */
#include "pages/screen/ScreenPage.h"

#include "catalog/Catalogue.h"
#include "core/AppContext.h"
#include "core/CommandIds.h"
#include "core/DeviceWorker.h"
#include "core/FrameIds.h"
#include "device/DeviceManager.h"
#include "pages/screen/LCDDelayEditDlg.h"
#include "pages/screen/ScreenTransfers.h"
#include "platform/Paths.h"
#include "platform/WindowMessages.h"
#include "storage/ConfigStore.h"
#include "storage/KeyboardDB.h"
#include "storage/LanguageText.h"
#include "ui/MainWindowView.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/dialogs/WaitDlg.h"
#include "ui/toolkit/ControlClass.h"
#include "ui/toolkit/Controls.h"
#include "ui/toolkit/Desktop.h"
#include "ui/toolkit/ImageView.h"
#include "ui/toolkit/LcdControls.h"
#include "ui/toolkit/MenuWnd.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace kivo {

namespace fs = std::filesystem;

namespace {

// This build's screen: one slot holding up to 256 frames.
constexpr int kSlotCount = 1;
// Used in three places that must agree: the limit given to ScreenLibrary for imports,
// slotCapacity_, and the number shown in the slot's help and detail texts.
constexpr int kSlotCapacity = 256;
// The delay of a frame made from an added picture or by drawing on an empty animation. A copied
// frame keeps the delay of its source instead.
constexpr int kNewFrameDelay = 50;

// The editor's right-click menu: caption text and command.
constexpr std::pair<int, int> kEditMenu[] = {{880, 105}, {881, 106}, {882, 107}, {884, 110},
                                             {885, 112}, {886, 113}, {887, 114}};
// These must equal the command numbers in the last three rows of kEditMenu. A chosen command comes
// back to OnEditMenu as a plain number, so a mismatch would end in its default branch and do
// nothing.
constexpr int kMenuUndo = 112;
constexpr int kMenuClear = 113;
constexpr int kMenuFill = 114;

constexpr int kTextNewLayer = 890;
constexpr int kTextDelete = 891;
constexpr int kTextEditView = 892;
constexpr int kTextPreviewView = 893;
constexpr int kTextSave = 894;
constexpr int kTextFontSize = 895;
constexpr int kTextBadPicture = 896;
constexpr int kTextSaveFailed = 898;
constexpr int kTextTextHint = 899;
// The names a screen reader gives the slot, animation and frame lists.
constexpr std::pair<int, int> kListNames[] = {
    {ScreenPage::kIdSlots, 1642}, {ScreenPage::kIdLibrary, 1643}, {ScreenPage::kIdFrames, 1644}};

// The buttons that send to the keyboard, and their texts.
constexpr std::pair<int, int> kKeyboardButtons[] = {
    {ScreenPage::kIdUpload, 1250}, {ScreenPage::kIdSendGif, 1251}, {ScreenPage::kIdClearSlot, 1252}};

// Indexed by swatch number, both when RefreshSwatches reads the colours and when OnColourChoice
// stores one. Reordering the keys would move colours already saved to other swatches.
constexpr const char* kSwatchKeys[ScreenPage::kSwatchCount] = {
    config_key::kDefaultColor1, config_key::kDefaultColor2, config_key::kDefaultColor3,
    config_key::kDefaultColor4, config_key::kDefaultColor5, config_key::kDefaultColor6};

// The tools of the editor that only work while editing is allowed.
constexpr int kEditingIds[] = {ScreenPage::kIdEditor,  ScreenPage::kIdText,        ScreenPage::kIdFontSize,
                               ScreenPage::kIdAddText, ScreenPage::kIdAddPictures, ScreenPage::kIdCopyFrame,
                               ScreenPage::kIdPen,     ScreenPage::kIdEraser,      ScreenPage::kIdDeleteFrame,
                               ScreenPage::kIdUndo,    ScreenPage::kIdSave,        ScreenPage::kIdPreviewView,
                               ScreenPage::kIdGrid};

// One tool button of the editor. The same row drives its creation in InitUI, its place in UISize
// and its tooltip in RefreshTexts, so a new tool needs only a row in kTools, a handler in Attach
// and, if it edits, an entry in kEditingIds.
struct ToolButton {
    int id;
    const char* image;
    int tooltip;
};
// The order here is the order on screen from left to right, because UISize walks the table and
// moves one step to the right per row.
constexpr ToolButton kTools[] = {
    {ScreenPage::kIdPen, "imgbtn_lcd_edit.png", 816},
    {ScreenPage::kIdEraser, "imgbtn_lcd_erase.png", 817},
    {ScreenPage::kIdUndo, "imgbtn_lcd_revoke.png", 885},
    {ScreenPage::kIdAddText, "imgbtn_lcd_addtext.png", 813},
    {ScreenPage::kIdAddPictures, "imgbtn_lcd_add.png", 814},
    {ScreenPage::kIdCopyFrame, "imgbtn_lcd_copy.png", 815},
    {ScreenPage::kIdDeleteFrame, "imgbtn_lcd_del.png", 818},
};

} // namespace

// Tells the shared colour picker which control ids it owns on this page. The swatches start in a
// placeholder colour; RefreshSwatches replaces those for which the profile has a stored value.
ColourPicker::Parts ScreenPage::PickerParts() {
    ColourPicker::Parts parts;
    parts.wheel = kIdPalette;
    parts.bar = kIdPaletteBar;
    parts.wheelKind = ColourPicker::Wheel::Square;
    parts.rgbLabelFirst = kIdRgbLabelFirst;
    parts.rgbEditFirst = kIdRgbEditFirst;
    parts.swatchFirst = kIdSwatchFirst;
    parts.swatchKind = ColourPicker::Swatches::Editable;
    parts.swatchColours.assign(kSwatchCount, 0x0000FF); // until the profile's colours are read
    parts.swatchGroup = "LCD_DEFAULT_COLOR";
    parts.initial = 0x0000FF;
    return parts;
}

ScreenPage::ScreenPage(DeviceManager& devices) : devices_(devices) {}
ScreenPage::~ScreenPage() = default;

int ScreenPage::Tab() const {
    return frame::kTabScreen;
}

// Reads the profile afresh on each call, so swatch colours are read and written for the profile in
// use at that moment. It uses host_ unchecked and is therefore valid only after Attach.
int ScreenPage::Profile() const {
    return host_->Context().currentProfile.load();
}

// Holds pictures that are not saved yet, both the editor's own and those named by NewWorkFile.
// LoadScreenLibrary deletes the whole folder, so nothing that must last may be put here.
std::string ScreenPage::WorkFolder() {
    return (DataFolder() / "temp" / "screen-edit").string();
}

// Looks the control up on each call instead of keeping a pointer. The result is null before Attach
// and whenever the control does not exist, so callers have to test it.
ImageView* ScreenPage::Editor() const {
    return host_ ? host_->FindControlAs<ImageView>(kIdEditor) : nullptr;
}

ImageViewList* ScreenPage::FrameList() const {
    return host_ ? host_->FindControlAs<ImageViewList>(kIdFrames) : nullptr;
}

LCDViewList* ScreenPage::LibraryList() const {
    return host_ ? host_->FindControlAs<LCDViewList>(kIdLibrary) : nullptr;
}

// --- set-up ---

void ScreenPage::Attach(PageHost& host) {
    // Set before any route is made, since the handlers below reach the controls through host_.
    // Several of them also hold a reference to the host, which must therefore outlive the routes.
    host_ = &host;
    // Wraps a handler so that it runs for clicks alone and gets the click's wparam, which is an
    // item index for a list and the checked state for the grid box.
    const auto click = [&host](int id, std::function<void(WParam)> handler) {
        host.RouteControl(id, [handler](int, int code, WParam wparam, LParam) {
            if (code == kNotifyClick)
                handler(wparam);
        });
    };
    click(kIdSlots, [this](WParam index) { OnSlotChosen(static_cast<int>(index)); });
    click(kIdUpload, [this](WParam) { UploadLayer(); });
    click(kIdSendGif, [this](WParam) { SendGif(); });
    click(kIdClearSlot, [this](WParam) { ClearSlot(); });
    // The library list reports two things: a click selects the animation at that index, while its
    // item button starts a new animation, the same as the separate button does.
    host.RouteControl(kIdLibrary, [this](int, int code, WParam wparam, LParam) {
        if (code == kNotifyClick)
            OnLayerSelected(static_cast<int>(wparam));
        else if (code == kNotifyItemButton)
            NewLayer();
    });
    click(kIdNewLayer, [this](WParam) { NewLayer(); });
    click(kIdImportGif, [this](WParam) { ImportGif(); });
    click(kIdDeleteLayer, [this](WParam) { DeleteLayer(); });
    click(kIdGrid, [this](WParam checked) {
        if (ImageView* editor = Editor())
            editor->SetShowGridLine(checked != 0);
    });
    click(kIdEditView, [this](WParam) { SetPreview(false); });
    click(kIdPreviewView, [this](WParam) { SetPreview(true); });
    host.RouteControl(kIdEditor, [this](int, int code, WParam, LParam) { OnEditorEvent(code); });
    // A click on a frame shows it in the editor; its item button opens the delay dialog for that
    // frame. Both pass the frame's index in wparam.
    host.RouteControl(kIdFrames, [this](int, int code, WParam wparam, LParam) {
        if (code == kNotifyClick)
            OnFrameClicked(static_cast<int>(wparam));
        else if (code == kNotifyItemButton)
            EditDelay(static_cast<int>(wparam));
    });
    host.RouteControl(kIdFontSize, [this](int, int code, WParam, LParam) {
        if (code == kNotifyEditChanged)
            OnFontSize();
    });
    click(kIdAddText, [this](WParam) { OnAddText(); });
    click(kIdAddPictures, [this](WParam) {
        const auto files =
            ShowOpenFilesDialog(&host_->Window(), Text(814), "Picture (*.jpg;*.jpeg;*.png;*.gif)");
        if (!files.empty())
            AddPictures(files);
    });
    click(kIdCopyFrame, [this](WParam) { CopyFrame(); });
    click(kIdPen, [this](WParam) {
        if (ImageView* editor = Editor())
            editor->SetDrawMode(ImageView::kDrawPen);
    });
    click(kIdEraser, [this](WParam) {
        if (ImageView* editor = Editor())
            editor->SetDrawMode(ImageView::kDrawEraser);
    });
    click(kIdUndo, [this](WParam) {
        if (ImageView* editor = Editor())
            (void)editor->RecoverCurEdit();
    });
    click(kIdDeleteFrame, [this](WParam) { DeleteFrame(); });
    picker_.Attach(host);
    click(kIdSave, [this](WParam) { (void)SaveLayer(); });
    host.RouteMessage(msg::kScreenEditMenu, [this](WParam command, LParam) {
        OnEditMenu(static_cast<int>(command));
        return true;
    });

    // The keyboard side: every command runs whatever the keyboard's state (each checks it
    // itself), so none is dropped with its dialog left open.
    transfers_ = std::make_unique<screen::ScreenTransfers>(
        devices_, host.Context(),
        screen::ScreenTransfers::Hooks{
            [&host](int percent) { (void)host.PostToUI(msg::kLcdProgress, static_cast<WParam>(percent), 0); },
            [&host](bool done) {
                // After the last progress, which is posted too. Without a window to post to
                // (it is going) a wait dialog still open is ended at once.
                if (!host.PostToUI(msg::kLcdUploadDone, done ? 1 : 0, 0))
                    host.WaitHost().EndAll();
            }});
    // Commands still waiting in the worker's queue can be dropped without running. The transfer
    // object is told, because its Run is never reached for those.
    host.Connection().AddQueueDroppedStep([this] { transfers_->QueueDropped(); });
    // Each command is captured by value, so the four operations share one lambda body and Run
    // learns from the number which of them to carry out.
    for (int command : {cmd::kScreenSendGif, cmd::kScreenShowSlot, cmd::kScreenUpload, cmd::kScreenClearSlot})
        host.Worker().SetOperation(command, DeviceWorker::Gate::Always,
                                   [this, command] { transfers_->Run(command); });
    host.RouteMessage(msg::kLcdProgress, [this](WParam percent, LParam) {
        OnUploadProgress(static_cast<int>(percent));
        return true;
    });
    host.RouteMessage(msg::kLcdUploadDone, [this](WParam done, LParam) {
        OnTransferEnded(done != 0);
        return true;
    });
    host.RouteMessage(msg::kLcdDialogClose, [this](WParam serial, LParam) {
        if (static_cast<int>(serial) == dialogSerial_) // not a newer upload's dialog
            CloseUploadDialog();
        return true;
    });
}

void ScreenPage::OnEditMenu(int command) {
    ImageView* editor = Editor();
    // The menu's choice arrives as a message of its own, so the conditions are tested again here
    // and not only when the menu was opened.
    if (!editor || !EditingAllowed() || preview_)
        return;
    // Cut, copy, paste and delete of a selection have nothing to act on: the editor has no
    // selection tool.
    switch (command) {
    case kMenuUndo:
        (void)editor->RecoverCurEdit();
        break;
    case kMenuClear:
        editor->Fill(0x000000);
        break;
    case kMenuFill:
        editor->Fill(editor->GetColorValue());
        break;
    default:
        break;
    }
}

void ScreenPage::InitUI(PageHost& host) {
    auto* layout = host.FindControlAs<MTabLayout>(frame::kLayoutScreen);
    // Without the page's layout no control is created. The other methods cope with that, since
    // they test each control they look up.
    if (!layout)
        return;
    if (auto* help = layout->Create<CHelpButton>(kIdSlotHelp, {}))
        help->SetTooltip(Text(802) + std::to_string(kSlotCapacity) + Text(866));
    if (auto* slotList = layout->Create<LCDViewCtrl>(kIdSlots, {}))
        slotList->SetFont("Roboto-Medium", 15);
    // Gives the text buttons one common look. SetPreview later recolours the two view buttons to
    // mark the chosen one, so their colours here are just the starting state.
    const auto textButton = [layout](int id, int textId) {
        if (auto* button = layout->Create<CTextButton>(id, {}, Text(textId))) {
            button->SetFont("Roboto-Bold", 15);
            button->SetAlignment(kAlignCenter | kAlignVCenter);
            button->SetColors(0xc84977e5, 0xff4977e5, 0xc84977e5, 0xff808080);
        }
    };
    textButton(kIdNewLayer, kTextNewLayer);
    textButton(kIdImportGif, 834);
    textButton(kIdDeleteLayer, kTextDelete);
    if (auto* library = layout->Create<LCDViewList>(kIdLibrary, {})) {
        library->SetAddIcon("icon\\icon_lcd_add.png");
        library->SetImage("lcdlist_item_normal.png");
    }
    if (auto* help = layout->Create<CHelpButton>(kIdEditorHelp, {}))
        help->SetTooltip(Text(851) + "\n" + Text(852) + "\n" + Text(853));
    if (auto* editor = layout->Create<ImageView>(kIdEditor, {})) {
        // The editor writes its edited pictures to the same folder that NewWorkFile uses, which is
        // why NewWorkFile tests for names already taken.
        editor->SetWorkFolder(WorkFolder());
        editor->SetDrawMode(ImageView::kDrawPen);
    }
    if (auto* grid = layout->Create<CCheckButton>(kIdGrid, {}, "#"))
        grid->SetImage("btn_checkbox.png");
    textButton(kIdEditView, kTextEditView);
    textButton(kIdPreviewView, kTextPreviewView);
    if (auto* frames = layout->Create<ImageViewList>(kIdFrames, {}))
        frames->SetImage("imageview_item_normal.png");
    if (auto* text = layout->Create<MEdit>(kIdText, {})) {
        text->SetImage("img_edit.png");
        text->SetPlaceholder(Text(kTextTextHint));
        text->SetMaxChars(64);
    }
    // The initial text is only what the field shows; the editor gets a size from OnFontSize when
    // the field reports a change.
    if (auto* size = layout->Create<MEdit>(kIdFontSize, {}, "24")) {
        size->SetImage("img_edit.png");
        size->SetNumberOnly(true);
        size->SetMaxChars(3);
        size->SetAlignment(kAlignCenter | kAlignVCenter);
        size->SetTooltip(Text(kTextFontSize));
    }
    for (const ToolButton& tool : kTools)
        if (auto* button = layout->Create<CImageButton>(tool.id, {}, tool.image))
            button->SetTooltip(Text(tool.tooltip));
    picker_.Create(*layout);
    if (auto* save = layout->Create<MButton>(kIdSave, {}, Text(kTextSave)))
        save->SetImage("img_button.png", 4);
    for (const auto& [id, text] : kKeyboardButtons)
        if (auto* button = layout->Create<MButton>(id, {}, Text(text)))
            button->SetImage("img_button.png", 4);
    for (const auto& [id, textId] : kListNames)
        if (MControl* list = host.FindControl(id))
            list->SetAccessibleName(Text(textId));
}

// Places the controls at fixed coordinates. Only the library's height and the width of the colour
// column follow the client area, and ids without a control are skipped.
void ScreenPage::UISize(PageHost& host, const Rect& client) {
    const int w = client.Width();
    const auto place = [&host](int id, const Rect& rect) {
        if (MControl* control = host.FindControl(id))
            control->SetRect(rect);
    };
    // Left column: slotList, library buttons, library.
    const int left = 305, leftRight = 735;
    place(kIdSlots, {left, 96, leftRight - 36, 166});
    place(kIdSlotHelp, {leftRight - 28, 96, leftRight - 4, 120});
    place(kIdUpload, {left, 174, left + 130, 206});
    place(kIdSendGif, {left + 140, 174, left + 270, 206});
    place(kIdClearSlot, {left + 280, 174, leftRight, 206});
    place(kIdNewLayer, {left, 218, left + 130, 252});
    place(kIdImportGif, {left + 140, 218, left + 270, 252});
    place(kIdDeleteLayer, {left + 280, 218, leftRight, 252});
    place(kIdLibrary, {left - 10, 260, leftRight + 10, client.Height() - 16});
    // Right: the editor with its tools below and its colours beside it.
    const int ex = 760, ey = 96, ew = 480, eh = 270;
    place(kIdEditor, {ex, ey, ex + ew, ey + eh});
    place(kIdEditorHelp, {ex + ew - 24, ey - 26, ex + ew, ey - 2});
    int x = ex;
    // Each button is 36 wide and the step is 44, which leaves a gap of 8. The first starts at 760,
    // the second at 804, and the seventh ends at 1060, clear of the grid box at 1180.
    for (const ToolButton& tool : kTools) {
        place(tool.id, {x, ey + eh + 10, x + 36, ey + eh + 46});
        x += 44;
    }
    place(kIdGrid, {ex + ew - 60, ey + eh + 14, ex + ew, ey + eh + 42});
    place(kIdText, {ex, ey + eh + 56, ex + 250, ey + eh + 90});
    place(kIdFontSize, {ex + 258, ey + eh + 56, ex + 318, ey + eh + 90});
    place(kIdEditView, {ex + ew - 150, ey + eh + 56, ex + ew - 80, ey + eh + 90});
    place(kIdPreviewView, {ex + ew - 74, ey + eh + 56, ex + ew, ey + eh + 90});
    // The colour column starts at 760 + 480 + 16 = 1256 and keeps 20 free at the right edge. A
    // client width of 1426 or more gives it the full 150; at 1400 it gets 1400 - 20 - 1256 = 124.
    const int cx = ex + ew + 16, cw = std::min(150, w - 20 - cx);
    place(kIdPalette, {cx, ey, cx + cw, ey + 120});
    place(kIdPaletteBar, {cx, ey + 128, cx + cw, ey + 146});
    for (int i = 0; i < 3; ++i) {
        place(kIdRgbLabelFirst + i, {cx, ey + 154 + i * 32, cx + 18, ey + 182 + i * 32});
        place(kIdRgbEditFirst + i, {cx + 24, ey + 152 + i * 32, cx + 94, ey + 182 + i * 32});
    }
    // Three swatches to a row, 40 apart across and 36 apart down. Swatch 4 has column 4 % 3 = 1
    // and row 4 / 3 = 1, so it starts at cx + 40, ey + 292.
    for (int i = 0; i < kSwatchCount; ++i)
        place(kIdSwatchFirst + i,
              {cx + (i % 3) * 40, ey + 256 + (i / 3) * 36, cx + 32 + (i % 3) * 40, ey + 286 + (i / 3) * 36});
    place(kIdSave, {cx, ey + eh + 56, cx + cw, ey + eh + 92});
    place(kIdFrames, {ex, ey + eh + 104, cx + cw, ey + eh + 224});
}

// Puts the current language's texts into the existing controls without creating them again, so the
// selection, the frames and unsaved edits are untouched. A text set in InitUI that depends on the
// language has to be repeated here, or it would stay in the old language.
void ScreenPage::RefreshTexts(PageHost& host) {
    const auto title = [&host](int id, const std::string& text) {
        if (auto* control = host.FindControlAs<MControlFont>(id))
            control->SetTitle(text);
    };
    title(kIdNewLayer, Text(kTextNewLayer));
    title(kIdImportGif, Text(834));
    title(kIdDeleteLayer, Text(kTextDelete));
    title(kIdEditView, Text(kTextEditView));
    title(kIdPreviewView, Text(kTextPreviewView));
    title(kIdSave, Text(kTextSave));
    for (const auto& [id, text] : kKeyboardButtons)
        title(id, Text(text));
    for (const ToolButton& tool : kTools)
        if (MControl* button = host.FindControl(tool.id))
            button->SetTooltip(Text(tool.tooltip));
    if (auto* text = host.FindControlAs<MEdit>(kIdText))
        text->SetPlaceholder(Text(kTextTextHint));
    if (MControl* size = host.FindControl(kIdFontSize))
        size->SetTooltip(Text(kTextFontSize));
    if (MControl* help = host.FindControl(kIdSlotHelp))
        help->SetTooltip(Text(802) + std::to_string(kSlotCapacity) + Text(866));
    if (MControl* help = host.FindControl(kIdEditorHelp))
        help->SetTooltip(Text(851) + "\n" + Text(852) + "\n" + Text(853));
    for (const auto& [id, textId] : kListNames)
        if (MControl* list = host.FindControl(id))
            list->SetAccessibleName(Text(textId));
    if (auto* slotList = host.FindControlAs<LCDViewCtrl>(kIdSlots)) {
        // Each slot item is copied, given new texts and written back whole, so that its picture
        // survives the change of language.
        const auto items = slotList->GetSlots();
        for (size_t k = 0; k < items.size(); ++k) {
            LcdSlotItem item = items[k];
            item.caption = Text(871) + " " + std::to_string(k + 1);
            item.detail = Text(872) + " " + std::to_string(kSlotCapacity);
            (void)slotList->SetSlot(static_cast<int>(k), item);
        }
    }
}

// --- page switch ---

void ScreenPage::OnEnterPage(PageHost& host, TabChange) {
    // The library is the model's: load it when the page first shows for a model.
    const int model = devices_.CurrentModel();
    // Coming back for the same model keeps the loaded library. A reload would also throw away the
    // work files and the current selection.
    if (model != loadedModel_ || !library_)
        LoadScreenLibrary();
    else
        RefreshSwatches(); // they are the current profile's
    if (MControl* picture = host.FindControl(frame::kIdKeyboard))
        picture->SetVisible(false);
}

void ScreenPage::OnLeavePage(PageHost&) {
    // The preview ends first because SaveLayer, which ConfirmUnsaved may call, collects the
    // editor's picture only outside preview mode.
    SetPreview(false);
    (void)ConfirmUnsaved();
}

// --- library ---

void ScreenPage::LoadScreenLibrary() {
    if (!host_)
        return;
    // Rebuilds everything that depends on the model: the library object, the editor's screen size,
    // both lists and the slot. Unsaved edits are dropped without a question, as dirty_ is cleared
    // and the work folder is removed.
    const int model = devices_.CurrentModel();
    const KeyboardRecord keyboard = devices_.KeyboardOf(model);
    loadedModel_ = model;
    // The default size stays in force unless the layout describes an LCD with a positive number of
    // columns and rows, so a layout without a usable screen never yields a zero size.
    screen::ScreenSize size;
    const LayoutScreen& layoutScreen = host_->View().Layout().screen;
    if (layoutScreen.kind == "lcd" && layoutScreen.columns > 0 && layoutScreen.rows > 0)
        size = {layoutScreen.columns, layoutScreen.rows};
    library_ = std::make_unique<screen::ScreenLibrary>(screen::PlacesOf(keyboard.modelFolder), size,
                                                       kSlotCount, kSlotCapacity);
    slotCapacity_ = kSlotCapacity;
    // Reset before the lists are filled, because the old id and frame index refer to the previous
    // library's contents.
    currentLayer_ = 0;
    currentFrame_ = -1;
    dirty_ = false;
    // Edits of an earlier run are gone with it.
    std::error_code ignored;
    fs::remove_all(WorkFolder(), ignored);
    if (ImageView* editor = Editor()) {
        editor->SetScreenSize(size.width, size.height);
        editor->ClearImage();
    }
    if (LCDViewList* list = LibraryList())
        list->ClearLayers();
    if (ImageViewList* frames = FrameList())
        frames->ClearImages();

    (void)library_->ImportDefaults();
    // Read after ImportDefaults, so that animations it has just added to an empty database appear
    // in the list as well.
    std::vector<LedLayerRecord> layers;
    (void)KeyboardDB::Instance().ListLedLayers(layers);
    for (const LedLayerRecord& layer : layers)
        AddLibraryItem(layer);

    if (auto* slotList = host_->FindControlAs<LCDViewCtrl>(kIdSlots)) {
        slotList->ClearSlots();
        std::vector<ScreenFileRecord> files;
        (void)KeyboardDB::Instance().ListScreenFiles(files);
        // Slot k shows the picture of the k-th screen file row. When there are fewer rows than
        // slots, the remaining slots get an empty file name.
        for (int k = 0; k < kSlotCount; ++k)
            (void)slotList->AddSlot(
                {Text(871) + " " + std::to_string(k + 1), Text(872) + " " + std::to_string(kSlotCapacity),
                 k < static_cast<int>(files.size()) ? files[static_cast<size_t>(k)].file_name : ""});
        (void)slotList->SetCurSel(0);
    }

    RefreshSwatches();
    // Passing -1 for an empty library makes SelectLayerAt clear the selection and the frames
    // instead of opening an animation.
    SelectLayerAt(layers.empty() ? -1 : 0);
}

// A swatch whose key cannot be read for the profile keeps the colour it already shows.
void ScreenPage::RefreshSwatches() {
    ConfigStore config;
    for (int i = 0; i < kSwatchCount; ++i) {
        int colour = 0;
        if (config.GetInt(Profile(), kSwatchKeys[i], colour))
            picker_.SetSwatchColour(i, static_cast<Color>(colour));
    }
}

void ScreenPage::AddLibraryItem(const LedLayerRecord& layer) {
    LCDViewList* list = LibraryList();
    if (!list)
        return;
    // The first frame's path is passed only when the folder is valid and the row counts at least
    // one frame; otherwise the item gets no picture.
    const fs::path folder = library_->FolderOf(layer);
    const std::string first =
        folder.empty() || layer.frame_size == 0 ? "" : (folder / layer.first_file).string();
    (void)list->AddLayer({layer.led_id, layer.name, first, layer.frame_size});
}

// Opens the animation at a list index, or none when the index is invalid. It does not ask about
// unsaved edits: callers must have settled them, as NewLayer and DeleteLayer do with
// ConfirmUnsaved.
void ScreenPage::SelectLayerAt(int index) {
    LCDViewList* list = LibraryList();
    LcdLayerItem item;
    if (!list || !list->GetLayer(index, item)) {
        currentLayer_ = 0;
        if (list)
            (void)list->SetCurSel(-1);
        LoadLayerFrames(0);
        return;
    }
    (void)list->SetCurSel(index);
    currentLayer_ = item.id;
    LoadLayerFrames(item.id);
}

// Replaces the frame list with the stored frames of an animation; 0 leaves it empty. Edits not yet
// saved are lost, which ConfirmUnsaved relies on when the user declines to save.
void ScreenPage::LoadLayerFrames(int ledId) {
    SetPreview(false);
    ImageViewList* frames = FrameList();
    ImageView* editor = Editor();
    if (frames)
        frames->ClearImages();
    if (editor)
        editor->ClearImage();
    // Cleared together: no old index may point into the new list, and a list equal to the stored
    // rows has nothing to save.
    currentFrame_ = -1;
    dirty_ = false;
    if (ledId > 0 && library_) {
        const fs::path folder = library_->FolderOf(ledId);
        for (const LedFrameRecord& frame : library_->Frames(ledId))
            if (frames)
                (void)frames->AddImage({folder.empty() ? "" : (folder / frame.file_name).string(), "",
                                        frame.delay_time, frame.frame_id, frame.name});
    }
    if (frames && frames->ImageCount() > 0)
        ShowFrame(0);
    UpdateEditingControls();
}

// Makes a frame the current one in the list and the editor alike. An invalid index, such as the -1
// passed after the last frame is deleted, leaves no current frame and an empty editor.
void ScreenPage::ShowFrame(int index) {
    ImageViewList* frames = FrameList();
    ImageView* editor = Editor();
    ImageViewItem item;
    if (!frames || !frames->GetItem(index, item)) {
        currentFrame_ = -1;
        if (frames)
            (void)frames->SetCurSel(-1);
        if (editor)
            editor->ClearImage();
        return;
    }
    currentFrame_ = index;
    (void)frames->SetCurSel(index);
    // The second argument tells the editor whether the picture loaded already carries the user's
    // edits.
    if (editor)
        (void)editor->LoadImageFile(item.Shown(), !item.editedFile.empty());
}

// Goes by position in the library list, not by id: the first kSlotCount animations are read-only.
// With one slot, position 0 fails the test 0 >= 1 and position 1 passes it.
bool ScreenPage::EditingAllowed() const {
    LCDViewList* list = LibraryList();
    const int position = list ? list->FindLayer(currentLayer_) : -1;
    return currentLayer_ > 0 && position >= kSlotCount;
}

void ScreenPage::SetEnabled(int id, bool enabled) {
    if (MControl* control = host_->FindControl(id))
        control->SetEnabled(enabled);
}

// Must run after each change of animation or view, as the controls do not follow currentLayer_ or
// preview_ by themselves.
void ScreenPage::UpdateEditingControls() {
    if (!host_)
        return;
    const bool editing = EditingAllowed() && !preview_;
    for (int id : kEditingIds)
        SetEnabled(id, editing);
    // Comes after the loop on purpose. The preview button is also in kEditingIds, and this later
    // call lets read-only animations be previewed too.
    SetEnabled(kIdPreviewView, currentLayer_ > 0 && !preview_);
    SetEnabled(kIdEditView, preview_);
    const LCDViewList* list = LibraryList();
    SetEnabled(kIdDeleteLayer, list && list->LayerCount() > 0 && currentLayer_ > 0);
}

void ScreenPage::OnSlotSelected(int index) {
    // One capacity for every slot of this build (the keyboard caps an upload at its own).
    if (index >= 0 && index < kSlotCount)
        slotCapacity_ = kSlotCapacity;
    UpdateEditingControls();
}

void ScreenPage::OnLayerSelected(int index) {
    LCDViewList* list = LibraryList();
    LcdLayerItem item;
    if (!list || !list->GetLayer(index, item))
        return;
    // ConfirmUnsaved gives false only when saving failed. The list selection then returns to the
    // animation still being edited, so the two do not drift apart.
    if (item.id != currentLayer_ && !ConfirmUnsaved()) {
        (void)list->SetCurSel(list->FindLayer(currentLayer_));
        return;
    }
    (void)list->SetCurSel(index);
    currentLayer_ = item.id;
    LoadLayerFrames(item.id);
}

void ScreenPage::NewLayer() {
    if (!library_ || !ConfirmUnsaved())
        return;
    // The new row is read back from the database so that the list shows what was stored. The added
    // item is then taken from the end of the list and opened.
    const int id = library_->NewLayer();
    LedLayerRecord layer;
    if (id <= 0 || !KeyboardDB::Instance().GetLedLayer(id, layer))
        return;
    AddLibraryItem(layer);
    if (LCDViewList* list = LibraryList())
        SelectLayerAt(list->LayerCount() - 1);
}

void ScreenPage::DeleteLayer() {
    LCDViewList* list = LibraryList();
    // The upload reads an animation's frames as it goes.
    if (!library_ || !list || currentLayer_ <= 0 || RefusedWhileUploading() || !ConfirmUnsaved())
        return;
    if (!host_->Confirm(835, 836))
        return;
    // The index is looked up while the animation is still listed. It is needed after the deletion,
    // both to remove the item and to choose its successor.
    const int index = list->FindLayer(currentLayer_);
    if (!library_->DeleteLayer(currentLayer_))
        return;
    (void)list->RemoveLayer(index);
    // Selects the entry before the deleted one. Deleting index 3 of 4 gives min(2, 2) = 2,
    // deleting index 0 of 3 gives min(0, 1) = 0, and deleting the only entry gives min(0, -1) =
    // -1, which clears the page.
    SelectLayerAt(std::min(std::max(index - 1, 0), list->LayerCount() - 1));
}

// --- frames ---

std::string ScreenPage::NewWorkFile(const std::string& extension) {
    std::error_code ignored;
    fs::create_directories(WorkFolder(), ignored);
    for (;;) {
        // Only a name is returned; the caller creates the file. The counter rises with each try,
        // so one page object does not hand out the same name twice even if the file was never
        // written.
        const fs::path file = fs::path(WorkFolder()) / ("frame-" + std::to_string(++workFiles_) + extension);
        if (!fs::exists(file, ignored))
            return file.string();
    }
}

void ScreenPage::AddPictures(const std::vector<std::string>& files) {
    ImageViewList* frames = FrameList();
    if (!frames || !library_ || !EditingAllowed())
        return;
    std::string refused;
    for (const std::string& source : files) {
        // The picture is fitted to the screen size in a work file, and the frame refers to that
        // copy. The user's own file is neither changed nor needed afterwards.
        const std::string target = NewWorkFile(".png");
        if (screen::FitPicture(source, target, library_->Size()) != screen::PictureStatus::Ok) {
            // Refused pictures do not stop the rest. Their names are gathered, one per line, and
            // reported in a single message after the loop.
            refused += "\n" + fs::path(source).filename().string();
            continue;
        }
        const ImageViewItem item{"", target, kNewFrameDelay, 0, fs::path(target).filename().string()};
        const int count = frames->ImageCount();
        const int at = currentFrame_ >= 0 && currentFrame_ < count - 1 ? currentFrame_ : count;
        const int index = frames->InsertImage(at, item);
        dirty_ = true;
        if (currentFrame_ >= 0 && index <= currentFrame_)
            ++currentFrame_; // the frame being edited moved one on
        if (currentFrame_ < 0)
            ShowFrame(index);
    }
    if (currentFrame_ >= 0)
        (void)frames->SetCurSel(currentFrame_);
    if (!refused.empty())
        (void)host_->AskUserText(Text(kTextBadPicture) + refused, 814, kMessageBoxOk);
}

void ScreenPage::CopyFrame() {
    ImageViewList* frames = FrameList();
    ImageViewItem item;
    if (!frames || !EditingAllowed() || !frames->GetItem(currentFrame_, item))
        return;
    // The copy gets a picture file of its own, taken from what the frame shows now. Sharing the
    // file would let an edit of one frame change the other.
    const std::string copy = NewWorkFile(".png");
    std::error_code error;
    if (!fs::copy_file(item.Shown(), copy, fs::copy_options::overwrite_existing, error))
        return;
    const int index = frames->InsertImage(currentFrame_ + 1, {"", copy, item.delay, 0, item.name});
    dirty_ = true;
    ShowFrame(index);
}

void ScreenPage::DeleteFrame() {
    ImageViewList* frames = FrameList();
    if (!frames || !EditingAllowed() || currentFrame_ < 0 || currentFrame_ >= frames->ImageCount())
        return;
    if (!host_->Confirm(846, 818))
        return;
    (void)frames->RemoveImage(currentFrame_);
    dirty_ = true;
    // With 5 frames, deleting index 2 leaves 4 and shows index 2 again, now the following frame.
    // Deleting index 4 leaves 4, and since 4 < 4 is false index 0 is shown.
    const int count = frames->ImageCount();
    // The next frame, or the first when the last went; none when no frame is left.
    ShowFrame(count == 0 ? -1 : (currentFrame_ < count ? currentFrame_ : 0));
}

void ScreenPage::OnFrameClicked(int index) {
    if (preview_ || index == currentFrame_)
        return;
    ShowFrame(index);
}

void ScreenPage::EditDelay(int index) {
    ImageViewList* frames = FrameList();
    ImageViewItem item;
    if (!frames || !EditingAllowed() || !frames->GetItem(index, item))
        return;
    // The frame becomes the current one first, because ApplyDelay changes currentFrame_ when the
    // choice is not for all frames.
    if (index != currentFrame_)
        ShowFrame(index);
    std::optional<DelayChoice> choice;
    // When delayDialog_ is set it supplies the answer in place of the modal dialog. In both cases
    // an empty choice means cancelled and changes nothing.
    if (delayDialog_) {
        choice = delayDialog_(item.delay);
    } else {
        LCDDelayEditDlg dialog(item.delay);
        if (dialog.Open(host_->Window().GetSafeHwnd()) && dialog.Run() == kIdOk)
            choice = DelayChoice{dialog.Delay(), dialog.AllFrames()};
    }
    if (choice)
        ApplyDelay(choice->delay, choice->allFrames);
}

void ScreenPage::ApplyDelay(int delay, bool allFrames) {
    ImageViewList* frames = FrameList();
    if (!frames)
        return;
    const int value = screen::ClampFrameDelay(delay);
    for (int i = 0; i < frames->ImageCount(); ++i) {
        // Frames other than the current one are passed over unless the delay is meant for all of
        // them.
        if (!allFrames && i != currentFrame_)
            continue;
        ImageViewItem item;
        if (frames->GetItem(i, item) && item.delay != value) {
            item.delay = value;
            (void)frames->SetItem(i, item);
        }
    }
    dirty_ = true;
}

void ScreenPage::OnAddText() {
    auto* text = host_->FindControlAs<MEdit>(kIdText);
    ImageView* editor = Editor();
    if (!text || !editor || !EditingAllowed())
        return;
    if (text->GetTitle().empty()) {
        (void)host_->AskUser(838, 839, kMessageBoxOk);
        return;
    }
    // Text mode is on only for the call that adds the text. The pen is selected afterwards, also
    // when the eraser was in use before.
    editor->SetDrawMode(ImageView::kDrawText);
    (void)editor->AddText(text->GetTitle());
    editor->SetDrawMode(ImageView::kDrawPen);
}

void ScreenPage::OnFontSize() {
    auto* size = host_->FindControlAs<MEdit>(kIdFontSize);
    ImageView* editor = Editor();
    if (!size || !editor)
        return;
    int value = ConfigValueToInt(size->GetTitle());
    // Values below 1 are corrected in the field too, so that it shows the size the editor really
    // uses.
    if (value < 1) {
        value = 1;
        size->SetTitle("1");
    }
    editor->SetFontSize(value);
}

void ScreenPage::OnEditorEvent(int code) {
    ImageView* editor = Editor();
    ImageViewList* frames = FrameList();
    if (editor && code == kNotifySecondClick && EditingAllowed()) {
        // The menu delivers the chosen command as msg::kScreenEditMenu, which Attach routes to
        // OnEditMenu.
        MenuWnd menu(&host_->Window(), GetCursorPos(), msg::kScreenEditMenu, "", 30, 150, 1);
        for (auto [textId, command] : kEditMenu)
            menu.AddItem("", Text(textId), command);
        (void)menu.Show();
        return;
    }
    if (!editor || !frames || code != kNotifyImageEdited)
        return;
    ImageViewItem item;
    if (!frames->GetItem(currentFrame_, item)) {
        // Drawing on an animation without frames makes its first frame.
        if (editor->GetEditedFile().empty() || !EditingAllowed())
            return;
        const int index = frames->AddImage({"", editor->GetEditedFile(), kNewFrameDelay, 0, ""});
        currentFrame_ = index;
        (void)frames->SetCurSel(index);
        dirty_ = true;
        return;
    }
    // Recording the edited file in the list item is what keeps the edit when another frame is
    // shown, and what SaveLayer later passes on to the library.
    item.editedFile = editor->GetEditedFile();
    (void)frames->SetItem(currentFrame_, item);
    dirty_ = true;
}

void ScreenPage::SetPreview(bool on) {
    ImageView* editor = Editor();
    ImageViewList* frames = FrameList();
    if (!editor || !frames)
        return;
    // Both flags have to match before the call is skipped, so a difference between the page's and
    // the editor's idea of the mode is put right here.
    if (on == preview_ && on == editor->IsPreviewMode())
        return;
    editor->ClearPreview();
    if (on)
        for (const ImageViewItem& item : frames->GetImageViewItems())
            editor->AddString(item.Shown(), item.delay, item.id);
    // An animation without frames has nothing to play, so asking for a preview of it leaves the
    // page in edit view.
    preview_ = on && frames->ImageCount() > 0;
    editor->SetPreviewMode(preview_);
    // The chosen view's button is the highlighted one.
    if (auto* edit = host_->FindControlAs<CTextButton>(kIdEditView))
        edit->SetColors(preview_ ? 0xc84977e5 : 0xff2d3347, 0xff4977e5, 0xc84977e5, 0xff2d3347);
    if (auto* preview = host_->FindControlAs<CTextButton>(kIdPreviewView))
        preview->SetColors(preview_ ? 0xff2d3347 : 0xc84977e5, 0xff4977e5, 0xc84977e5, 0xff808080);
    UpdateEditingControls();
}

// Stores the frame list as the animation's frames and reloads it from the library. False means
// nothing was open to save or the library refused, and callers use it to abandon what they were
// about to do.
bool ScreenPage::SaveLayer() {
    ImageViewList* frames = FrameList();
    ImageView* editor = Editor();
    if (!frames || !library_ || currentLayer_ <= 0)
        return false;
    // Collects the editor's current picture in case the list does not hold it yet. In preview mode
    // this is skipped, since the editor is then not editing currentFrame_.
    if (editor && !preview_ && currentFrame_ >= 0) {
        const std::string edited = editor->SaveImageData();
        ImageViewItem item;
        if (!edited.empty() && frames->GetItem(currentFrame_, item) && item.editedFile != edited) {
            item.editedFile = edited;
            (void)frames->SetItem(currentFrame_, item);
        }
    }
    const std::vector<ImageViewItem> items = frames->GetImageViewItems();
    // The list holds full paths while the library expects names inside the animation's folder, so
    // the directory part is cut off. A frame never saved before has an empty name and brings only
    // its edited picture.
    std::vector<screen::FrameEntry> entries;
    for (const ImageViewItem& item : items)
        entries.push_back(
            {item.file.empty() ? "" : fs::path(item.file).filename().string(), item.editedFile, item.delay});
    std::string error;
    if (!library_->SaveFrames(currentLayer_, entries, &error)) {
        (void)host_->AskUserText(Text(kTextSaveFailed) + "\n" + error, 831, kMessageBoxOk);
        return false; // the edits stay, and so does the dirty mark
    }
    dirty_ = false;
    // Remembered because LoadLayerFrames goes back to the first frame; afterwards the user sees
    // the same frame as before saving.
    const int shown = currentFrame_;
    LoadLayerFrames(currentLayer_);
    ShowFrame(shown >= 0 && shown < static_cast<int>(entries.size()) ? shown : (entries.empty() ? -1 : 0));
    if (LCDViewList* list = LibraryList()) {
        const fs::path folder = library_->FolderOf(currentLayer_);
        // SaveFrames has put the stored file names into entries, so this path leads to the file
        // just saved and not to a work file.
        const std::string first = entries.empty() ? "" : (folder / entries.front().file).string();
        (void)list->SetFrameData(list->FindLayer(currentLayer_), first, static_cast<int>(entries.size()));
    }
    return true;
}

// True means the caller may go on: there was nothing to save, saving worked, or the user declined.
// A failed save gives false and keeps the edits.
bool ScreenPage::ConfirmUnsaved() {
    if (!dirty_)
        return true;
    if (host_->AskUser(830, 831, kMessageBoxYesNo) == kIdOk)
        return SaveLayer();
    // Dropped: the frames as stored come back.
    dirty_ = false;
    LoadLayerFrames(currentLayer_);
    return true;
}

// --- colours ---

void ScreenPage::OnColourChoice(const ColourChoice& choice) {
    // Only a choice that rewrote a swatch is stored, under the current profile. Any other choice
    // carries an index outside the range and just changes the drawing colour below.
    if (choice.rewrittenSwatch >= 0 && choice.rewrittenSwatch < kSwatchCount)
        (void)ConfigStore().SetInt(Profile(), kSwatchKeys[choice.rewrittenSwatch],
                                   static_cast<int>(choice.colour));
    if (ImageView* editor = Editor())
        editor->SetColorValue(choice.colour);
}

} // namespace kivo
