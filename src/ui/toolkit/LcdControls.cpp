/*
 * Draws and drives a row of picture slots, a scrolling grid of animations, a scrolling strip of
 * frames, two colour pickers and a view of raw 16-bit pixels. The lists keep items, selection and
 * scroll offset behind the control's lock, and their Paint copies that state first and draws from
 * the copy. Mouse and keyboard input change the selection or colour and then notify, after the
 * lock is released; the setters themselves do not notify. Painting, hit tests and the rectangles
 * for a screen reader compute the tile layout separately from the same constants, so they must
 * change together.
 */
#include "ui/toolkit/LcdControls.h"

#include "ui/toolkit/PictureFile.h"
#include "ui/toolkit/ToolkitQt.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>

#include <algorithm>
#include <map>

namespace kivo {

using namespace toolkit_detail;

namespace {

// Gap between tiles, in pixels, and also the margin before the first tile of the grid and the
// strip. Tile width plus gap is the pitch that the hit tests divide by.
constexpr int kGap = 10;
constexpr int kLayerTileWidth = 150;
constexpr int kLayerPictureHeight = 84;
// The 44 pixels below the picture hold two lines of text: Paint starts the name 2 below the
// picture and the frame count 18 lower, each 20 high, which ends at 40.
constexpr int kLayerTileHeight = kLayerPictureHeight + 44;
constexpr int kFrameTileWidth = 112;
constexpr int kFramePictureHeight = 63;

// A picture file, read once per change of the file (UI thread). Thumbnails are small; the
// cache is emptied when it grows large.
QPixmap FilePicture(const std::string& path) {
    // Keyed by path, each entry holding the stamp of the file it was read from. The map has no
    // lock of its own, so it must stay on the UI thread.
    static std::map<QString, std::pair<qint64, QPixmap>> cache;
    if (path.empty())
        return {};
    const QString name = QFile::decodeName(QByteArray(path.c_str()));
    const QFileInfo info(name);
    if (!info.isFile())
        return {};
    // Mixing in the size catches a file rewritten with another length but the same modification
    // time.
    const qint64 stamp = info.lastModified().toMSecsSinceEpoch() ^ info.size();
    auto found = cache.find(name);
    if (found != cache.end() && found->second.first == stamp)
        return found->second.second;
    // Pixmaps share their data by reference count, so those handed out before stay valid when the
    // map is emptied.
    if (cache.size() > 400)
        cache.clear();
    if (!PngChunksFit(path))
        return {}; // damaged: its decoder would reserve what the chunk claims
    // The format is taken from the content, so a picture with the wrong file extension still
    // loads.
    QImageReader reader(name);
    reader.setDecideFormatFromContent(true);
    // The size is asked for before decoding, so an oversized picture is turned away without
    // reserving its pixels. At the limit of 4096 by 4096, four bytes a pixel come to 64 MB.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > 4096 || size.height() > 4096)
        return {};
    const QPixmap pixmap = QPixmap::fromImage(reader.read());
    // A failed decode is stored too, as a null pixmap, and is not tried again until the file
    // changes. The early returns above store nothing, so those files are checked again at each
    // call.
    cache[name] = {stamp, pixmap};
    return pixmap;
}

// The picture fitted into `box` on black, or a dark placeholder.
void DrawThumb(QPainter& p, const QRect& box, const std::string& file) {
    p.fillRect(box, QColor(12, 14, 20));
    const QPixmap pixmap = FilePicture(file);
    if (pixmap.isNull())
        return;
    // Small pictures are enlarged as well. A 160x80 picture in a 104x63 box becomes 104x52 and is
    // moved down by (63 - 52) / 2 = 5.
    const QSize fitted = pixmap.size().scaled(box.size(), Qt::KeepAspectRatio);
    const QRect target(box.x() + (box.width() - fitted.width()) / 2,
                       box.y() + (box.height() - fitted.height()) / 2, fitted.width(), fitted.height());
    p.drawPixmap(target, pixmap);
}

// A selected tile looks the same with or without the mouse over it; hover only shows on the
// others.
void DrawSelection(QPainter& p, const QRectF& r, bool selected, bool hover) {
    if (selected)
        DrawPanel(p, r, theme::Raised(), 8, theme::Accent());
    else
        DrawPanel(p, r, hover ? theme::RaisedHover() : theme::Surface(), 8, theme::Border());
}

// One gap is taken off for the left margin, then each column needs 160: a width of 500 gives 490 /
// 160 = 3. The minimum of 1 matters because callers divide by the result.
int ColumnsFor(int width) {
    return std::max(1, (width - kGap) / (kLayerTileWidth + kGap));
}

// The "none selected" index -1 is out of range here, so callers can pass a selection without
// checking it first.
template <class Items> bool InRange(const Items& items, int index) {
    return index >= 0 && index < static_cast<int>(items.size());
}

// Where a key moves the selection among `count` items in rows of `columns` (a strip is one
// row: Up and Down step as Left and Right); -1 when it does not move. Nothing selected yet: any
// arrow starts at the first.
int IndexForKey(KeyAction key, int current, int count, int columns) {
    if (count <= 0)
        return -1;
    int next = current;
    switch (key) {
    case KeyAction::Home:
        next = 0;
        break;
    case KeyAction::End:
        next = count - 1;
        break;
    case KeyAction::Left:
    case KeyAction::Right:
    case KeyAction::Up:
    case KeyAction::Down: {
        if (current < 0)
            return 0;
        // With 3 columns, Down from 4 goes to 7 and Up goes to 1. Left and Right run on across
        // rows, so Left from 3 reaches 2 at the end of the row above.
        const int step = key == KeyAction::Left || key == KeyAction::Right || columns <= 1 ? 1 : columns;
        next = current + (key == KeyAction::Left || key == KeyAction::Up ? -step : step);
        break;
    }
    case KeyAction::Activate:
        return -1;
    }
    // Staying on the same item also gives -1, so pressing Home on the first item does not notify
    // again. Steps past either end are dropped, not shortened to the last item.
    return next >= 0 && next < count && next != current ? next : -1;
}

// A list whose selected item has the keyboard cursor.
AccessInfo ListOf(std::string name, std::string selected, int current) {
    AccessInfo info;
    info.role = AccessRole::List;
    info.name = std::move(name);
    info.value = std::move(selected);
    // With nothing selected this is -1 and no child has the focus.
    info.focusChild = current;
    return info;
}

AccessInfo ItemOf(std::string name, std::string value, bool selected) {
    AccessInfo info;
    info.role = AccessRole::ListItem;
    info.name = std::move(name);
    info.value = std::move(value);
    info.checkable = true;
    info.checked = selected;
    return info;
}

// Slots stand in one row that does not scroll, each as high as the control.
constexpr int kSlotTileWidth = 300;

} // namespace

// ---- LCDViewCtrl ----------------------------------------------------------------------------

int LCDViewCtrl::AddSlot(const LcdSlotItem& item) {
    // The index is taken under the same lock as the append, so it belongs to this slot even when
    // another thread adds one at the same time.
    return Change([&] {
        slots_.push_back(item);
        return static_cast<int>(slots_.size()) - 1;
    });
}

bool LCDViewCtrl::SetSlot(int index, const LcdSlotItem& item) {
    return ChangeIf([&] {
        if (!InRange(slots_, index))
            return false;
        slots_[static_cast<size_t>(index)] = item;
        return true;
    });
}

void LCDViewCtrl::ClearSlots() {
    // The selection goes together with the slots, so no reader sees an index into a list that is
    // already empty.
    Change([&] {
        slots_.clear();
        cur_ = -1;
    });
}

int LCDViewCtrl::SlotCount() const {
    return Read([&] { return static_cast<int>(slots_.size()); });
}

std::vector<LcdSlotItem> LCDViewCtrl::GetSlots() const {
    return Load(slots_);
}

bool LCDViewCtrl::SetCurSel(int index) {
    // -1 is accepted and clears the selection. Another index outside the list changes nothing and
    // returns false.
    return ChangeIf([&] {
        if (index != -1 && !InRange(slots_, index))
            return false;
        cur_ = index;
        return true;
    });
}

int LCDViewCtrl::GetCurSel() const {
    return Load(cur_);
}

void LCDViewCtrl::Paint(QPainter& p, const PaintInfo& info) {
    std::vector<LcdSlotItem> shown;
    int cur = -1;
    // Copied under the lock and drawn after it, so reading picture files below does not hold up
    // other threads.
    Read([&] {
        shown = slots_;
        cur = cur_;
    });
    const TextStyle style = GetTextStyle();
    p.setRenderHint(QPainter::Antialiasing, true);
    const int height = info.rect.Height();
    const int tileWidth = kSlotTileWidth;
    for (size_t i = 0; i < shown.size(); ++i) {
        const QRect tile(static_cast<int>(i) * (tileWidth + kGap), 0, tileWidth, height);
        const bool hover = info.hover && tile.contains(info.mouse.x, info.mouse.y);
        DrawSelection(p, QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), static_cast<int>(i) == cur, hover);
        // The thumbnail keeps 8 pixels free above and below and is 16:9: a control 100 high gives
        // 84 * 16 / 9 = 149 by 84.
        const int pictureHeight = height - 16;
        const QRect picture(tile.x() + 8, 8, pictureHeight * 16 / 9, pictureHeight);
        DrawThumb(p, picture, shown[i].picture);
        QFont font = MakeFont(style.face.empty() ? "Roboto-Medium" : style.face, 15, true);
        p.setFont(font);
        p.setPen(theme::Text());
        // The caption gets the upper half of the height beside the picture; the detail is drawn in
        // the same rectangle moved down by that half.
        const QRect text(picture.right() + 12, 8, tile.right() - picture.right() - 16, pictureHeight / 2);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, ToQ(shown[i].caption));
        font.setBold(false);
        font.setPixelSize(13);
        p.setFont(font);
        p.setPen(theme::TextDim());
        p.drawText(text.translated(0, pictureHeight / 2), Qt::AlignLeft | Qt::AlignVCenter,
                   ToQ(shown[i].detail));
    }
}

void LCDViewCtrl::OnClicked(Point pos) {
    // Tiles repeat every 310 pixels. x = 315 is 5 pixels into slot 1, while x = 305 leaves a
    // remainder of 305, which is in the gap after slot 0 and is ignored.
    const int index = pos.x / (kSlotTileWidth + kGap);
    if (index < 0 || index >= SlotCount() || pos.x % (kSlotTileWidth + kGap) >= kSlotTileWidth)
        return;
    (void)SetCurSel(index);
    Notify(kNotifyClick, WParam(index));
}

bool LCDViewCtrl::OnKey(KeyAction key) {
    if (key == KeyAction::Activate)
        return false;
    // One column makes Up and Down step like Left and Right. -1 comes back when there is nowhere
    // to go, and then nobody is notified.
    const int next = IndexForKey(key, GetCurSel(), SlotCount(), 1);
    if (next >= 0 && SetCurSel(next))
        Notify(kNotifyClick, WParam(next));
    return true; // at an end the key is still ours, so the focus does not wander
}

AccessInfo LCDViewCtrl::Describe() const {
    std::string name = AccessName(); // takes the lock itself
    return Read([&] {
        return ListOf(std::move(name), InRange(slots_, cur_) ? slots_[size_t(cur_)].caption : std::string(),
                      cur_);
    });
}

AccessInfo LCDViewCtrl::DescribeAccessItem(int index) const {
    return Read([&] {
        if (!InRange(slots_, index))
            return AccessInfo{};
        return ItemOf(slots_[size_t(index)].caption, slots_[size_t(index)].detail, index == cur_);
    });
}

// Worked out from the index alone, without checking that the slot exists. It must match the tile
// rectangle in Paint.
Rect LCDViewCtrl::AccessItemRect(int index) const {
    const int left = index * (kSlotTileWidth + kGap);
    return {left, 0, left + kSlotTileWidth, GetRect().Height()};
}

// ---- LCDViewList ----------------------------------------------------------------------------

void LCDViewList::SetAddIcon(const std::string& skinFile) {
    Store(addIcon_, skinFile);
}

int LCDViewList::AddLayer(const LcdLayerItem& item) {
    return Change([&] {
        layers_.push_back(item);
        return static_cast<int>(layers_.size()) - 1;
    });
}

bool LCDViewList::RemoveLayer(int index) {
    return ChangeIf([&] {
        if (!InRange(layers_, index))
            return false;
        layers_.erase(layers_.begin() + index);
        // Removing the selected animation leaves none selected. With 3 selected, removing 1 makes
        // it 2, and removing 5 leaves it alone.
        if (cur_ == index)
            cur_ = -1;
        else if (cur_ > index)
            --cur_; // the selected animation moved one back
        return true;
    });
}

void LCDViewList::ClearLayers() {
    // The scroll offset is reset as well, so a list filled afresh starts at its top.
    Change([&] {
        layers_.clear();
        cur_ = -1;
        scroll_ = 0;
    });
}

int LCDViewList::LayerCount() const {
    return Read([&] { return static_cast<int>(layers_.size()); });
}

// `item` is written only on success; for a bad index the caller's value stays as it was.
bool LCDViewList::GetLayer(int index, LcdLayerItem& item) const {
    return Read([&]() -> bool {
        if (!InRange(layers_, index))
            return false;
        item = layers_[static_cast<size_t>(index)];
        return true;
    });
}

std::vector<LcdLayerItem> LCDViewList::GetLayers() const {
    return Load(layers_);
}

// Turns an animation's id into its current index, which shifts as others are removed. The first
// match wins.
int LCDViewList::FindLayer(int id) const {
    return Read([&]() -> int {
        for (size_t i = 0; i < layers_.size(); ++i)
            if (layers_[i].id == id)
                return static_cast<int>(i);
        return -1;
    });
}

// Replaces only the thumbnail and the frame count; name, id and selection stay.
bool LCDViewList::SetFrameData(int index, const std::string& picture, int frames) {
    return ChangeIf([&] {
        if (!InRange(layers_, index))
            return false;
        layers_[static_cast<size_t>(index)].picture = picture;
        layers_[static_cast<size_t>(index)].frames = frames;
        return true;
    });
}

// Leaves the scroll offset alone. Only OnKey brings the tile it reaches into view.
bool LCDViewList::SetCurSel(int index) {
    return ChangeIf([&] {
        if (index != -1 && !InRange(layers_, index))
            return false;
        cur_ = index;
        return true;
    });
}

int LCDViewList::GetCurSel() const {
    return Load(cur_);
}

// Gives the animation's index, -1 for the add tile or -2 for a gap or empty space. At a width of
// 500 (3 columns), unscrolled, the point (180, 150) is 170, 140 after the margin: column 1, row 1,
// slot 4, so animation 3.
int LCDViewList::TileAt(Point pos) const {
    const Rect rect = GetRect();
    const int columns = ColumnsFor(rect.Width());
    int scroll = 0, count = 0;
    Read([&] {
        scroll = scroll_;
        count = static_cast<int>(layers_.size());
    });
    const int x = pos.x - kGap, y = pos.y + scroll - kGap;
    // Negative values are tested first, because division rounds them towards zero and would count
    // the margin as the first tile.
    if (x < 0 || y < 0 || x % (kLayerTileWidth + kGap) >= kLayerTileWidth ||
        y % (kLayerTileHeight + kGap) >= kLayerTileHeight)
        return -2;
    const int column = x / (kLayerTileWidth + kGap);
    // The width left over on the right can look like the start of another column. At 480 there are
    // 2 columns, yet x from 330 on would divide to column 2.
    if (column >= columns)
        return -2;
    const int slot = y / (kLayerTileHeight + kGap) * columns + column;
    if (slot == 0)
        return -1;
    return slot - 1 < count ? slot - 1 : -2;
}

void LCDViewList::OnClicked(Point pos) {
    const int tile = TileAt(pos);
    if (tile == -1) {
        Notify(kNotifyItemButton, 0);
        return;
    }
    LcdLayerItem item;
    // This also rejects -2. GetLayer fetches the id for the notification and fails if the
    // animation was removed since the hit test.
    if (tile < 0 || !GetLayer(tile, item))
        return;
    (void)SetCurSel(tile);
    Notify(kNotifyClick, WParam(tile), LParam(item.id));
}

// The inverse of TileAt: in 3 columns animation 3 sits in slot 4, at left 170 and top 148 when
// unscrolled. It reads scroll_ without locking, so call it from inside Read or ChangeIf as the
// methods below do.
Rect LCDViewList::TileRect(int index, int width) const {
    const int columns = ColumnsFor(width);
    const int slot = index + 1; // after the add tile
    const int left = kGap + slot % columns * (kLayerTileWidth + kGap);
    const int top = kGap + slot / columns * (kLayerTileHeight + kGap) - scroll_;
    return {left, top, left + kLayerTileWidth, top + kLayerTileHeight};
}

bool LCDViewList::OnKey(KeyAction key) {
    if (key == KeyAction::Activate)
        return false;
    // Read before the lock is taken; the step, the new selection and the scrolling then happen as
    // one change.
    const Rect rect = GetRect();
    int index = -1, id = 0;
    (void)ChangeIf([&] {
        // Counts animations only, so the arrows do not reach the add tile. That tile shifts each
        // animation by one slot, but a step of a whole row still lands in the same column.
        index = IndexForKey(key, cur_, static_cast<int>(layers_.size()), ColumnsFor(rect.Width()));
        if (index < 0)
            return false;
        cur_ = index;
        id = layers_[size_t(index)].id;
        // The row of the tile the keys reached comes into view.
        const Rect tile = TileRect(index, rect.Width());
        // In a control 300 high, a third-row tile ends at 414 and scrolls the list by 414 + 10 -
        // 300 = 124. Going back to the first row finds its top at -114 and returns the offset to
        // 124 - 114 - 10 = 0.
        if (tile.top < kGap)
            scroll_ = std::max(0, scroll_ + tile.top - kGap);
        else if (tile.bottom + kGap > rect.Height())
            scroll_ += tile.bottom + kGap - rect.Height();
        return true;
    });
    // The index is still -1 when the selection did not move. The notification waits until the lock
    // is released and carries the id read under it.
    if (index >= 0)
        Notify(kNotifyClick, WParam(index), LParam(id));
    return true;
}

AccessInfo LCDViewList::Describe() const {
    std::string name = AccessName(); // takes the lock itself
    return Read([&] {
        return ListOf(std::move(name), InRange(layers_, cur_) ? layers_[size_t(cur_)].name : std::string(),
                      cur_);
    });
}

AccessInfo LCDViewList::DescribeAccessItem(int index) const {
    return Read([&] {
        if (!InRange(layers_, index))
            return AccessInfo{};
        const LcdLayerItem& item = layers_[size_t(index)];
        return ItemOf(item.name, std::to_string(item.frames), index == cur_);
    });
}

Rect LCDViewList::AccessItemRect(int index) const {
    const int width = GetRect().Width();
    return Read([&] { return TileRect(index, width); });
}

// Takes only the wheel; clicks arrive through OnClicked.
void LCDViewList::OnMouse(const MouseInfo& mouse) {
    if (mouse.action != MouseAction::Wheel)
        return;
    const Rect rect = GetRect();
    const int columns = ColumnsFor(rect.Width());
    Change([&] {
        // Rounds up and counts the add tile: 6 animations in 3 columns give (6 + 1 + 2) / 3 = 3
        // rows.
        const int rows = (static_cast<int>(layers_.size()) + 1 + columns - 1) / columns;
        const int content = rows * (kLayerTileHeight + kGap) + kGap;
        // Positive wheel values scroll towards the top, half a pixel per unit. Three rows are 3 *
        // 138 + 10 = 424 high, so a control 300 high stops at 124, and content that fits stays at
        // 0.
        scroll_ = std::clamp(scroll_ - mouse.wheel / 2, 0, std::max(0, content - rect.Height()));
    });
}

void LCDViewList::Paint(QPainter& p, const PaintInfo& info) {
    std::vector<LcdLayerItem> layers;
    std::string addIcon;
    int cur = -1, scroll = 0;
    Read([&] {
        layers = layers_;
        addIcon = addIcon_;
        cur = cur_;
        scroll = scroll_;
    });
    p.setRenderHint(QPainter::Antialiasing, true);
    const int columns = ColumnsFor(info.rect.Width());
    const TextStyle style = GetTextStyle();
    // Runs one past the number of animations because slot 0 is the add tile; slot n shows
    // animation n - 1.
    for (int slot = 0; slot <= static_cast<int>(layers.size()); ++slot) {
        // Must agree with TileRect and TileAt, or clicks and key scrolling miss the tiles drawn
        // here.
        const QRect tile(kGap + slot % columns * (kLayerTileWidth + kGap),
                         kGap + slot / columns * (kLayerTileHeight + kGap) - scroll, kLayerTileWidth,
                         kLayerTileHeight);
        // Tiles outside the view are skipped before DrawThumb, so their picture files are not
        // read.
        if (tile.bottom() < 0 || tile.top() > info.rect.Height())
            continue;
        const bool hover = info.hover && tile.contains(info.mouse.x, info.mouse.y);
        if (slot == 0) {
            DrawPanel(p, QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5),
                      hover ? theme::RaisedHover() : theme::Surface(), 8, theme::Border());
            const QPixmap icon = LoadSkin(addIcon);
            const QRect box(tile.center().x() - 20, tile.center().y() - 20, 40, 40);
            // Without a skin picture to show, a plus drawn in code takes its place.
            if (!icon.isNull())
                p.drawPixmap(box, icon);
            else
                DrawIcon(p, box, "add", theme::Accent());
            continue;
        }
        const LcdLayerItem& item = layers[static_cast<size_t>(slot - 1)];
        DrawSelection(p, QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), slot - 1 == cur, hover);
        DrawThumb(p, QRect(tile.x() + 6, tile.y() + 6, kLayerTileWidth - 12, kLayerPictureHeight - 6),
                  item.picture);
        p.setFont(MakeFont(style.face.empty() ? "Roboto-Medium" : style.face, 13, false));
        p.setPen(theme::Text());
        const QRect caption(tile.x() + 8, tile.y() + kLayerPictureHeight + 2, kLayerTileWidth - 16, 20);
        // Cut in the middle, so names that differ only at their end can still be told apart.
        p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(ToQ(item.name), Qt::ElideMiddle, caption.width()));
        p.setPen(theme::TextDim());
        p.drawText(caption.translated(0, 18), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("▦ %1").arg(item.frames));
    }
}

// ---- ImageViewList --------------------------------------------------------------------------

int ImageViewList::AddImage(const ImageViewItem& item) {
    return InsertImage(ImageCount(), item);
}

int ImageViewList::InsertImage(int index, const ImageViewItem& item) {
    int at = 0;
    Change([&] {
        // An index beyond either end is moved to that end, and the caller gets the position really
        // used.
        at = std::clamp(index, 0, static_cast<int>(items_.size()));
        items_.insert(items_.begin() + at, item);
        // Keeps the same frame selected: with 2 selected, inserting at 2 makes it 3. With nothing
        // selected, -1 is below any position and stays.
        if (cur_ >= at)
            ++cur_;
    });
    return at;
}

bool ImageViewList::RemoveImage(int index) {
    return ChangeIf([&] {
        if (!InRange(items_, index))
            return false;
        items_.erase(items_.begin() + index);
        // Removing the selected frame selects no neighbour; the strip is left without a selection.
        if (cur_ == index)
            cur_ = -1;
        else if (cur_ > index)
            --cur_; // the selected frame moved one back
        return true;
    });
}

void ImageViewList::ClearImages() {
    Change([&] {
        items_.clear();
        cur_ = -1;
        scroll_ = 0;
    });
}

int ImageViewList::ImageCount() const {
    return Read([&] { return static_cast<int>(items_.size()); });
}

bool ImageViewList::GetItem(int index, ImageViewItem& item) const {
    return Read([&]() -> bool {
        if (!InRange(items_, index))
            return false;
        item = items_[static_cast<size_t>(index)];
        return true;
    });
}

bool ImageViewList::SetItem(int index, const ImageViewItem& item) {
    return ChangeIf([&] {
        if (!InRange(items_, index))
            return false;
        items_[static_cast<size_t>(index)] = item;
        return true;
    });
}

std::vector<ImageViewItem> ImageViewList::GetImageViewItems() const {
    return Load(items_);
}

bool ImageViewList::SetCurSel(int index) {
    // Read before ChangeIf takes the lock. A control without a width yet still takes the selection
    // but does not scroll.
    const int width = GetRect().Width();
    return ChangeIf([&] {
        if (index != -1 && !InRange(items_, index))
            return false;
        cur_ = index;
        // Brings the frame into view with a gap beside it. At a width of 400, frame 4 starts at
        // 498 and ends at 610, so an unscrolled strip moves to 610 + 10 - 400 = 220.
        if (index >= 0 && width > 0) {
            const int left = kGap + index * (kFrameTileWidth + kGap);
            if (left - scroll_ < 0)
                scroll_ = left - kGap;
            else if (left + kFrameTileWidth - scroll_ > width)
                scroll_ = left + kFrameTileWidth + kGap - width;
        }
        return true;
    });
}

int ImageViewList::GetCurSel() const {
    return Load(cur_);
}

// Only x counts, so the space above and below a frame belongs to it. With the strip scrolled by
// 220, x = 300 becomes 510, which is 22 pixels into frame 4.
int ImageViewList::ItemAt(Point pos) const {
    return Read([&]() -> int {
        const int x = pos.x + scroll_ - kGap;
        if (x < 0 || x % (kFrameTileWidth + kGap) >= kFrameTileWidth)
            return -1;
        const int index = x / (kFrameTileWidth + kGap);
        return index < static_cast<int>(items_.size()) ? index : -1;
    });
}

bool ImageViewList::OnKey(KeyAction key) {
    const int current = GetCurSel();
    if (key == KeyAction::Activate) {
        if (current < 0)
            return false;
        // The same notification as a double click on the frame, while moving the selection sends
        // the one of a single click.
        Notify(kNotifyItemButton, WParam(current));
        return true;
    }
    const int next = IndexForKey(key, current, ImageCount(), 1);
    if (next >= 0 && SetCurSel(next))
        Notify(kNotifyClick, WParam(next));
    return true;
}

AccessInfo ImageViewList::Describe() const {
    std::string name = AccessName(); // takes the lock itself
    return Read([&] {
        // Frames have no name, so the position is read out, counted from 1 as in the caption Paint
        // draws.
        return ListOf(std::move(name), InRange(items_, cur_) ? std::to_string(cur_ + 1) : std::string(),
                      cur_);
    });
}

AccessInfo ImageViewList::DescribeAccessItem(int index) const {
    return Read([&] {
        if (!InRange(items_, index))
            return AccessInfo{};
        return ItemOf(std::to_string(index + 1), std::to_string(items_[size_t(index)].delay) + " ms",
                      index == cur_);
    });
}

Rect ImageViewList::AccessItemRect(int index) const {
    const int height = GetRect().Height();
    // The scroll offset is read under the lock; the 8 pixels above and below match the tiles in
    // Paint.
    return Read([&] {
        const int left = kGap + index * (kFrameTileWidth + kGap) - scroll_;
        return Rect{left, 8, left + kFrameTileWidth, height - 8};
    });
}

void ImageViewList::OnMouse(const MouseInfo& mouse) {
    switch (mouse.action) {
    case MouseAction::Release:
        // A click counts on release, and only while the mouse is still over the control, so moving
        // off first cancels it.
        if (mouse.button == kMouseLeft && mouse.inside) {
            const int index = ItemAt(mouse.pos);
            if (index >= 0) {
                (void)SetCurSel(index);
                Notify(kNotifyClick, WParam(index));
            }
        }
        break;
    case MouseAction::DoubleClick:
        if (mouse.button == kMouseLeft) {
            const int index = ItemAt(mouse.pos);
            if (index >= 0)
                Notify(kNotifyItemButton, WParam(index));
        }
        break;
    case MouseAction::Wheel: {
        const int width = GetRect().Width();
        Change([&] {
            // Ten frames are 10 * 122 + 10 = 1230 wide, so a strip 400 wide scrolls up to 830.
            const int content = static_cast<int>(items_.size()) * (kFrameTileWidth + kGap) + kGap;
            scroll_ = std::clamp(scroll_ - mouse.wheel / 2, 0, std::max(0, content - width));
        });
        break;
    }
    default:
        break;
    }
}

void ImageViewList::Paint(QPainter& p, const PaintInfo& info) {
    std::vector<ImageViewItem> items;
    int cur = -1, scroll = 0;
    Read([&] {
        items = items_;
        cur = cur_;
        scroll = scroll_;
    });
    p.setRenderHint(QPainter::Antialiasing, true);
    DrawPanel(p, QRectF(ToQRect(info.rect)).adjusted(0.5, 0.5, -0.5, -0.5), theme::Surface(), 10,
              theme::Border());
    const TextStyle style = GetTextStyle();
    // Tiles scrolled partly out of view would otherwise paint over the panel's border.
    p.setClipRect(ToQRect(info.rect).adjusted(2, 2, -2, -2));
    for (size_t i = 0; i < items.size(); ++i) {
        const QRect tile(kGap + static_cast<int>(i) * (kFrameTileWidth + kGap) - scroll, 8, kFrameTileWidth,
                         info.rect.Height() - 16);
        // As in the grid, a frame out of view costs no file access.
        if (tile.right() < 0 || tile.left() > info.rect.Width())
            continue;
        const bool hover = info.hover && tile.contains(info.mouse.x, info.mouse.y);
        DrawSelection(p, QRectF(tile).adjusted(0.5, 0.5, -0.5, -0.5), static_cast<int>(i) == cur, hover);
        DrawThumb(p, QRect(tile.x() + 4, tile.y() + 4, kFrameTileWidth - 8, kFramePictureHeight),
                  items[i].Shown());
        p.setFont(MakeFont(style.face.empty() ? "Roboto-Medium" : style.face, 12, false));
        // A frame with an edited file has its number and delay in the accent colour.
        p.setPen(items[i].editedFile.empty() ? theme::TextDim() : theme::Accent());
        const QRect caption(tile.x() + 6, tile.y() + kFramePictureHeight + 6, kFrameTileWidth - 12, 18);
        p.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, QString::number(i + 1));
        p.drawText(caption, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 ms").arg(items[i].delay));
    }
}

// ---- LCDPalette3 ----------------------------------------------------------------------------

void LCDPalette3::SetColor(Color color) {
    // The top byte is dropped, so GetColor returns plain 0x00BBGGRR.
    Store(color_, color & 0x00FFFFFF);
}

Color LCDPalette3::GetColor() const {
    return Load(color_);
}

// Hue runs from left to right and lightness from top to bottom at full saturation. In a control
// 201 by 101, the point (0, 50) has hue 0 and lightness 0.5, which is pure red, 0x0000FF.
Color LCDPalette3::ColorAt(Point pos) const {
    const Rect rect = GetRect();
    // The last pixel is at width - 1, so dividing by that reaches the full range. The minimum of 1
    // avoids a division by zero in a control without a size.
    const int w = std::max(1, rect.Width() - 1), h = std::max(1, rect.Height() - 1);
    // A drag may leave the control; clamping holds the colour at the nearest edge.
    const float hue = static_cast<float>(std::clamp(pos.x, 0, w)) / static_cast<float>(w);
    const float down = static_cast<float>(std::clamp(pos.y, 0, h)) / static_cast<float>(h);
    // White at the top, the full hue in the middle, black at the bottom.
    const QColor colour = QColor::fromHslF(std::min(hue, 0.999f), 1.0f, 1.0f - down);
    return static_cast<Color>(colour.red()) | (static_cast<Color>(colour.green()) << 8) |
           (static_cast<Color>(colour.blue()) << 16);
}

void LCDPalette3::OnMouse(const MouseInfo& mouse) {
    // Used for the press and for each move of a drag, so listeners get the colour continuously and
    // not just at the end.
    const auto pick = [&] {
        const Color colour = ColorAt(mouse.pos);
        SetColor(colour);
        Notify(kNotifyColorChanged, colour);
    };
    switch (mouse.action) {
    case MouseAction::Press:
        if (mouse.button == kMouseLeft) {
            dragging_ = true;
            pick();
        }
        break;
    case MouseAction::Move:
        if (dragging_)
            pick();
        break;
    case MouseAction::Release:
    // Leaving ends the drag too, so a later move without a new press does not change the colour.
    case MouseAction::Leave:
        dragging_ = false;
        break;
    default:
        break;
    }
}

bool LCDPalette3::OnKey(KeyAction key) {
    // 36 steps of 10 degrees go round the hues, and 20 steps lead from black to white.
    constexpr float kHueStep = 1.0f / 36, kLightStep = 0.05f;
    const ColorParts parts = SplitColor(GetColor());
    const QColor now(parts.r, parts.g, parts.b);
    // Qt reports a hue of -1 for greys, black and white; those start from 0, which is red.
    float hue = std::max(0.0f, now.hslHueF()), light = now.lightnessF();
    if (key == KeyAction::Left)
        hue -= kHueStep;
    else if (key == KeyAction::Right)
        hue += kHueStep;
    else if (key == KeyAction::Up)
        light += kLightStep;
    else if (key == KeyAction::Down)
        light -= kLightStep;
    // Hue stops at both ends and does not wrap, like the picture's left and right edges. It stays
    // just below 1, as in ColorAt.
    hue = std::clamp(hue, 0.0f, 0.999f);
    const QColor next = QColor::fromHslF(hue, 1.0f, std::clamp(light, 0.0f, 1.0f));
    const Color colour = Rgb(static_cast<std::uint8_t>(next.red()), static_cast<std::uint8_t>(next.green()),
                             static_cast<std::uint8_t>(next.blue()));
    SetColor(colour);
    // Sent for each key that arrives here, even when the colour is already at its limit.
    Notify(kNotifyColorChanged, colour);
    return true;
}

void LCDPalette3::Paint(QPainter& p, const PaintInfo& info) {
    const QRect r = ToQRect(info.rect);
    QLinearGradient hues(r.topLeft(), r.topRight());
    // Seven stops for six hues: the last one is red again, closing the circle at the right edge.
    for (int step = 0; step <= 6; ++step)
        hues.setColorAt(step / 6.0, QColor::fromHsvF(static_cast<float>(step % 6) / 6.0f, 1.0f, 1.0f));
    p.fillRect(r, hues);
    // White fades out towards the middle and black fades in below it. A quarter of the way down
    // the hue is half white, the same as the lightness of 0.75 that ColorAt gives there.
    QLinearGradient light(r.topLeft(), r.bottomLeft());
    light.setColorAt(0, QColor(255, 255, 255, 255));
    light.setColorAt(0.5, QColor(255, 255, 255, 0));
    light.setColorAt(0.5, QColor(0, 0, 0, 0));
    light.setColorAt(1, QColor(0, 0, 0, 255));
    p.fillRect(r, light);
    p.setPen(theme::Border());
    p.drawRect(r.adjusted(0, 0, -1, -1));
    if (info.focused)
        DrawFocusRing(p, QRectF(r), 2);
}

// ---- LCDPalette2 ----------------------------------------------------------------------------

std::vector<Color> LCDPalette2::Colors() {
    // Written as 0x00BBGGRR, so 0x0000FF is red. The order is the order of the cells on screen and
    // of keyIndex_; the other methods take the count from this list.
    return {0xFFFFFF, 0xC0C0C0, 0x808080, 0x000000, 0x0000FF, 0x0080FF,
            0x00FFFF, 0x00FF00, 0xFFFF00, 0xFF0000, 0xFF00FF, 0x80008F};
}

Color LCDPalette2::ColorAt(Point pos) const {
    const std::vector<Color> colours = Colors();
    const int width = std::max(1, GetRect().Width());
    // Multiplying before dividing finds the cell: at a width of 240 with 12 colours, x = 50 gives
    // 600 / 240 = 2, the third one. Points outside go to the first or last cell.
    const int index =
        std::clamp(pos.x * static_cast<int>(colours.size()) / width, 0, static_cast<int>(colours.size()) - 1);
    return colours[static_cast<size_t>(index)];
}

void LCDPalette2::OnClicked(Point pos) {
    Notify(kNotifyColorChanged, ColorAt(pos));
}

bool LCDPalette2::OnKey(KeyAction key) {
    const int count = static_cast<int>(Colors().size());
    // The arrows wrap round at both ends. With no cell reached yet, Left and Up start at the last
    // one.
    if (key == KeyAction::Left || key == KeyAction::Up)
        keyIndex_ = keyIndex_ <= 0 ? count - 1 : keyIndex_ - 1;
    else if (key == KeyAction::Right || key == KeyAction::Down)
        keyIndex_ = (keyIndex_ + 1) % count;
    else if (keyIndex_ < 0)
        keyIndex_ = 0;
    // keyIndex_ is changed directly and not through Store or Change, so the focus ring needs its
    // own repaint.
    Invalidate();
    Notify(kNotifyColorChanged, Colors()[static_cast<size_t>(keyIndex_)]);
    return true;
}

void LCDPalette2::Paint(QPainter& p, const PaintInfo& info) {
    const std::vector<Color> colours = Colors();
    const int n = static_cast<int>(colours.size());
    for (int i = 0; i < n; ++i) {
        // Each cell ends where the next begins, so rounding leaves no gaps: at a width of 100 the
        // first cells run 0-8, 8-16 and 16-25.
        const int left = info.rect.Width() * i / n, right = info.rect.Width() * (i + 1) / n;
        p.fillRect(QRect(left, 0, right - left, info.rect.Height()),
                   ToQColor(colours[static_cast<size_t>(i)]));
    }
    p.setPen(theme::Border());
    p.drawRect(ToQRect(info.rect).adjusted(0, 0, -1, -1));
    if (info.focused) {
        // Before any key was used the ring is on the first cell.
        const int index = std::max(0, keyIndex_);
        const int left = info.rect.Width() * index / n, right = info.rect.Width() * (index + 1) / n;
        DrawFocusRing(p, QRectF(left, 0, right - left, info.rect.Height()), 2);
    }
}

// ---- LcdScreenView -----------------------------------------------------------------------------

void LcdScreenView::SetFrame(int width, int height, std::vector<uint8_t> pixels) {
    // Size and pixels change under one lock, so Paint cannot combine a new size with old pixels.
    // Nothing is checked here; Paint compares the length with the size.
    Change([&] {
        width_ = width;
        height_ = height;
        pixels_ = std::move(pixels);
    });
}

void LcdScreenView::ClearFrame() {
    // A size of 0 makes Paint draw plain black.
    SetFrame(0, 0, {});
}

void LcdScreenView::Paint(QPainter& p, const PaintInfo& info) {
    QImage image;
    {
        // Held only while the pixels are converted into a local image; the drawing follows after
        // it is released.
        auto lock = Lock();
        // Two bytes per pixel, with negative sizes counted as 0. A buffer of any other length is
        // not read at all and the view stays black, which keeps the indexing below in bounds.
        const size_t expected =
            static_cast<size_t>(std::max(0, width_)) * static_cast<size_t>(std::max(0, height_)) * 2;
        if (expected > 0 && pixels_.size() == expected) {
            image = QImage(width_, height_, QImage::Format_RGB32);
            for (int y = 0; y < height_; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < width_; ++x) {
                    const size_t at =
                        (static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x)) * 2;
                    // Low byte first, with 5 bits of red, 6 of green and 5 of blue: the bytes
                    // 0x00, 0xF8 make 0xF800, which is full red.
                    const int value = pixels_[at] | (pixels_[at + 1] << 8);
                    const int r = (value >> 11) & 0x1F, g = (value >> 5) & 0x3F, b = value & 0x1F;
                    // The top bits are repeated in the low ones so that the full range is reached:
                    // 31 becomes 248 + 7 = 255 and 0 stays 0. Shifting alone would stop at 248.
                    row[x] = qRgb((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
                }
            }
        }
    }
    const QRect area(0, 0, info.rect.Width(), info.rect.Height());
    p.fillRect(area, Qt::black);
    if (image.isNull())
        return;
    // Keeps the proportions and centres the frame: 160x80 in a view of 400x300 is drawn as
    // 400x200, 50 pixels down, with black above and below.
    const QSize fitted = image.size().scaled(area.size(), Qt::KeepAspectRatio);
    const QRect target((area.width() - fitted.width()) / 2, (area.height() - fitted.height()) / 2,
                       fitted.width(), fitted.height());
    // Pixels stay sharp, as on the screen itself.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, image);
}

} // namespace kivo
