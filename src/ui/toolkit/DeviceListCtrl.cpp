// The device list cards and the battery indicator.

#include "ui/toolkit/DeviceListCtrl.h"

#include "ui/toolkit/ToolkitQt.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace kivo {

using namespace toolkit_detail;

namespace {

// Holds and draws the model cards and the pill-shaped battery indicator. Setters change the fields
// inside Change or ChangeIf; both Paint methods copy what they need in one Read and draw from the
// copy, so a frame never mixes two states. CardRect alone decides where a card lies, and painting,
// hover and clicks all go through it. Rows come first: the per-link setters fail for a model that
// has no row. SetAllDeviceState overwrites link records, so it has to run before the links found
// are set.
constexpr int kCardWidth = 260;
// Paint places the contents at fixed offsets from the card's top: picture 18 to 150, name 160 to
// 188, chips 200 to 226. A smaller height needs those offsets changed as well.
constexpr int kCardHeight = 250;
constexpr int kCardGap = 28;
constexpr int kCardTop = 16;
constexpr int kMinCardWidth = 200; // the name and two link chips still fit

// Every value other than cable and receiver reads "BT", including -1, so a caller with no link has
// to handle that case itself, as BatteryCtrl::Paint does.
const char* LinkLabel(int link) {
    switch (link) {
    case kLinkCable:
        return "USB";
    case kLinkReceiver:
        return "2.4G";
    default:
        return "BT";
    }
}

QColor OnlineColor() {
    return QColor(0x3C, 0xC8, 0x78);
}

// A keyboard outline with a few rows of keys: the picture of a model without artwork.
void DrawKeyboardGlyph(QPainter& p, const QRectF& box, const QColor& ink, bool lit) {
    // Fits the largest 2.6:1 body into the box. The list passes 212 x 112 for a full-width card:
    // the width limits (112 * 2.6 is 291), giving a body of 212 by about 81.5.
    const qreal w = std::min(box.width(), box.height() * 2.6);
    const qreal h = w / 2.6;
    const QRectF body(box.center().x() - w / 2, box.center().y() - h / 2, w, h);
    DrawPanel(p, body, theme::Raised(), h * 0.12, theme::Border());
    const int cols = 12, rows = 4;
    const qreal pad = h * 0.12, gap = std::max<qreal>(1.5, w * 0.008);
    const qreal kw = (body.width() - 2 * pad - (cols - 1) * gap) / cols;
    const qreal kh = (body.height() - 2 * pad - (rows - 1) * gap) / rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            // A lit board steps the hue by 30 degrees per column, so 12 columns go once round the
            // colour wheel, and each row is shifted by 20. Column 11 of row 3 gives 330 + 60 =
            // 390, which wraps to 30.
            QColor key = ink;
            if (lit)
                key = QColor::fromHsv((c * 30 + r * 20) % 360, 150, 235);
            key.setAlphaF(lit ? 0.85f : 0.25f);
            const QRectF k(body.left() + pad + c * (kw + gap), body.top() + pad + r * (kh + gap), kw, kh);
            DrawPanel(p, r == rows - 1 && c >= 3 && c <= 8 ? k : k, key, std::min(kw, kh) * 0.2);
        }
}

// The zigzag is given in fractions of the box, so the bolt stretches with whatever rectangle the
// caller passes.
void DrawBolt(QPainter& p, const QRectF& b, const QColor& color) {
    QPainterPath path;
    path.moveTo(b.left() + b.width() * 0.60, b.top());
    path.lineTo(b.left() + b.width() * 0.15, b.top() + b.height() * 0.58);
    path.lineTo(b.left() + b.width() * 0.48, b.top() + b.height() * 0.58);
    path.lineTo(b.left() + b.width() * 0.38, b.bottom());
    path.lineTo(b.left() + b.width() * 0.85, b.top() + b.height() * 0.40);
    path.lineTo(b.left() + b.width() * 0.52, b.top() + b.height() * 0.40);
    path.closeSubpath();
    p.fillPath(path, color);
}

// A horizontal battery gauge filled to `level` percent.
void DrawBattery(QPainter& p, const QRectF& b, int level, bool charging, const QColor& ink) {
    // Pen, brush and render hint are put back at the end; BatteryCtrl::Paint relies on this to
    // draw its percentage in the pen it set before the gauge.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // The last 3 pixels of the width are kept for the battery's terminal.
    const QRectF body(b.left(), b.top(), b.width() - 3, b.height());
    p.setPen(QPen(ink, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body.adjusted(0.7, 0.7, -0.7, -0.7), 3, 3);
    p.fillRect(QRectF(body.right(), b.top() + b.height() * 0.3, 2.5, b.height() * 0.4), ink);
    const QColor fill = level <= 15 ? QColor(0xE5, 0x4B, 0x4B) : OnlineColor();
    const QRectF inner = body.adjusted(3, 3, -3, -3);
    // The clamp keeps the fill inside the outline for any level. In a 30 x 14 gauge the body is 27
    // wide and the inner area 21 x 8, so 50 percent fills 10.5 pixels.
    p.fillRect(
        QRectF(inner.left(), inner.top(), inner.width() * std::clamp(level, 0, 100) / 100.0, inner.height()),
        fill);
    if (charging)
        DrawBolt(p,
                 QRectF(body.center().x() - body.height() * 0.35, body.top() + 1, body.height() * 0.7,
                        body.height() - 2),
                 QColor(Qt::white));
    p.restore();
}

} // namespace

bool DeviceRow::Connected() const {
    return std::any_of(links.begin(), links.end(), [](const DeviceLinkState& s) { return s.online; });
}

// ---- CDeviceList ------------------------------------------------------------------------------

CDeviceList::CDeviceList() {
    SetFont("Roboto-Medium", 16);
}

int CDeviceList::AddDevice(const std::string& name, int modelId, const std::string& disconnectedPicture,
                           const std::string& connectedPicture) {
    // A model id that is already listed gets a second row, but lookups by model stop at the first
    // one. The new row has no link records, so its card shows a dash until SetDeviceState is
    // called.
    return Change([&] {
        DeviceRow row;
        row.name = name;
        row.modelId = modelId;
        row.disconnectedPicture = disconnectedPicture;
        row.connectedPicture = connectedPicture;
        rows_.push_back(std::move(row));
        return int(rows_.size()) - 1;
    });
}

void CDeviceList::ClearList() {
    Change([&] {
        rows_.clear();
        // Reset in the same change as the rows, so no reader sees an index into the emptied list.
        cur_ = -1;
    });
}

int CDeviceList::GetCount() const {
    return Read([&] { return int(rows_.size()); });
}

DeviceRow CDeviceList::GetRow(int index) const {
    return Read([&]() -> DeviceRow {
        if (index < 0 || index >= int(rows_.size()))
            return {};
        return rows_[index];
    });
}

int CDeviceList::FindDevice(int modelId) const {
    return Read([&]() -> int {
        for (int i = 0; i < int(rows_.size()); ++i)
            if (rows_[i].modelId == modelId)
                return i;
        return -1;
    });
}

bool CDeviceList::SetSelectDevice(int modelId) {
    // The lookup and the selection are two separate locked steps. If the list is rebuilt in
    // between and the model lands on another index, the result is false even though the model is
    // listed.
    const int index = FindDevice(modelId);
    if (index < 0)
        return false;
    return ChangeIf([&] {
        // The list may have changed since FindDevice; keep the index valid.
        if (index >= int(rows_.size()) || rows_[index].modelId != modelId)
            return false;
        cur_ = index;
        return true;
    });
}

int CDeviceList::GetSelectDevice() const {
    // The result 0 also comes back for a selected row whose own model id is 0; GetSelectIndex
    // tells the two apart.
    return Read([&] { return cur_ >= 0 && cur_ < int(rows_.size()) ? rows_[cur_].modelId : 0; });
}

int CDeviceList::GetSelectIndex() const {
    return Load(cur_);
}

void CDeviceList::SetAllDeviceState(int state) {
    // Each link is replaced as a whole, so the charging flag is cleared along with the battery
    // level, even when the state is nonzero.
    Change([&] {
        for (DeviceRow& row : rows_)
            for (DeviceLinkState& link : row.links)
                link = DeviceLinkState{state != 0, state != 0, 0, false};
    });
}

// The pointer leads into rows_, and adding or clearing rows can invalidate it. Use it only inside
// the locked change that obtained it and never keep it.
DeviceLinkState* CDeviceList::LinkOf(int modelId, int link) {
    if (link < 0 || link >= kLinkCount)
        return nullptr;
    for (DeviceRow& row : rows_)
        if (row.modelId == modelId)
            return &row.links[link];
    return nullptr;
}

bool CDeviceList::SetDeviceState(int modelId, int link, bool online) {
    return ChangeIf([&] {
        DeviceLinkState* state = LinkOf(modelId, link);
        if (!state)
            return false;
        // Going offline keeps the record, so the chip stays on the card in dim colours. Battery
        // and charging keep their last values.
        state->present = true;
        state->online = online;
        return true;
    });
}

bool CDeviceList::SetDeviceBattery(int modelId, int link, int level, bool charging) {
    return ChangeIf([&] {
        DeviceLinkState* state = LinkOf(modelId, link);
        if (!state)
            return false;
        // Does not mark the link as present: a level stored for a link without a record stays off
        // the card until SetDeviceState is called. Negative levels become 0, which means unknown.
        state->battery = std::clamp(level, 0, 100);
        state->charging = charging;
        return true;
    });
}

DeviceLinkState CDeviceList::GetDeviceState(int modelId, int link) const {
    return Read([&]() -> DeviceLinkState {
        if (link < 0 || link >= kLinkCount)
            return {};
        for (const DeviceRow& row : rows_)
            if (row.modelId == modelId)
                return row.links[link];
        return {};
    });
}

Rect CDeviceList::CardRect(int index, int count, int width, int height) const {
    // One gap is added to the width because n cards need only n - 1 gaps: 900 pixels give 928 /
    // 288 = 3 columns. The lower bound of 1 keeps the divisions below valid for an empty list or a
    // very narrow control.
    int columns = std::max(1, std::min(count, (width + kCardGap) / (kCardWidth + kCardGap)));
    int cardWidth = kCardWidth;
    const auto allRowsShown = [&](int perRow) {
        const int rows = (count + perRow - 1) / perRow;
        return kCardTop + rows * kCardHeight + (rows - 1) * kCardGap <= height;
    };
    // When the rows would run past the bottom (a notice above the list takes room), more and
    // narrower cards a row, so every keyboard stays in view.
    while (columns < count && !allRowsShown(columns)) {
        // One more column means columns + 1 cards with columns gaps between them. With 4 cards in
        // 900 x 300, 3 columns need two rows, 16 + 500 + 28 = 544, which is too tall. Four cards
        // of (900 - 84) / 4 = 204 fit in one row of 266. If the width would drop below the
        // minimum, the loop stops and the lower rows run past the bottom.
        const int narrower = (width - columns * kCardGap) / (columns + 1);
        if (narrower < kMinCardWidth)
            break;
        ++columns;
        cardWidth = narrower;
    }
    const int used = columns * cardWidth + (columns - 1) * kCardGap;
    // Centres the grid by its full column count, so a partly filled last row starts at the left
    // column. When the cards are wider than the control, the grid starts at 0 and is cut off on
    // the right.
    const int left = std::max(0, (width - used) / 2);
    const int col = index % columns, row = index / columns;
    return Rect::FromSize(left + col * (cardWidth + kCardGap), kCardTop + row * (kCardHeight + kCardGap),
                          cardWidth, kCardHeight);
}

// Gaps between cards belong to no row. The index is valid only for the count read here; another
// thread may shrink the list before the caller uses it, so check it again under the lock.
int CDeviceList::RowAt(Point pos) const {
    const Rect area = GetRect();
    const int count = GetCount();
    for (int i = 0; i < count; ++i)
        if (CardRect(i, count, area.Width(), area.Height()).Contains(pos))
            return i;
    return -1;
}

Rect CDeviceList::RowRect(int index) const {
    const Rect area = GetRect();
    return CardRect(index, GetCount(), area.Width(), area.Height());
}

void CDeviceList::Paint(QPainter& painter, const PaintInfo& info) {
    // Working on a copy means pictures are loaded and text is drawn outside the Read, so the
    // device worker is not held up by a repaint.
    std::vector<DeviceRow> rows;
    int cur;
    Read([&] {
        rows = rows_;
        cur = cur_;
    });
    const TextStyle style = GetTextStyle();
    // Computed from a fresh count rather than from the copy. It is only compared with row indices,
    // so a list that changed meanwhile costs at most a wrong highlight for that frame.
    const int hoverRow = info.hover ? RowAt(info.mouse) : -1;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < int(rows.size()); ++i) {
        const DeviceRow& row = rows[i];
        const QRectF card = ToQRectF(CardRect(i, int(rows.size()), info.rect.Width(), info.rect.Height()));
        const bool selected = i == cur;
        const bool connected = row.Connected();
        DrawPanel(painter, card, i == hoverRow ? theme::RaisedHover() : theme::Surface(), 16,
                  selected ? theme::Accent() : theme::Border());

        // Picture of the model.
        const QRectF pictureBox = card.adjusted(18, 18, -18, -card.height() + 150);
        const QPixmap picture = LoadSkin(connected ? row.connectedPicture : row.disconnectedPicture);
        if (!picture.isNull()) {
            DrawPicture(painter, pictureBox.toRect(), picture, 2, 0);
        } else {
            DrawKeyboardGlyph(painter, pictureBox.adjusted(6, 10, -6, -10), theme::Text(), connected);
        }

        // Name.
        painter.setFont(MakeFont(style.face, style.size, true));
        painter.setPen(InkColor(style.color, theme::Text()));
        const QRectF nameBox(card.left() + 12, card.top() + 160, card.width() - 24, 28);
        painter.drawText(
            nameBox, Qt::AlignCenter,
            painter.fontMetrics().elidedText(ToQ(row.name), Qt::ElideRight, int(nameBox.width())));

        // One chip per link that has a record.
        std::vector<int> links;
        for (int link = 0; link < kLinkCount; ++link)
            if (row.links[link].present)
                links.push_back(link);
        const qreal chipH = 26, chipGap = 8;
        QFont small = MakeFont("Roboto-Medium", 12, false);
        painter.setFont(small);
        std::vector<QString> labels;
        std::vector<qreal> widths;
        qreal total = 0;
        for (int link : links) {
            QString label = LinkLabel(link);
            if (row.links[link].battery > 0)
                label += QString(" %1%").arg(row.links[link].battery);
            // The 34 is 20 pixels on the left for the status dot plus 14 of padding on the right;
            // charging adds 8 for the bolt. The text rectangle below takes off the same 20 and 14
            // or 22, so change both together or labels get squeezed.
            const qreal width =
                painter.fontMetrics().horizontalAdvance(label) + 34 + (row.links[link].charging ? 8 : 0);
            labels.push_back(label);
            widths.push_back(width);
            // A gap is counted only from the second chip on: widths 70 and 80 give 70 + 80 + 8 =
            // 158, and the row starts 79 left of the card's centre.
            total += width + (total > 0 ? chipGap : 0);
        }
        qreal x = card.center().x() - total / 2;
        const qreal y = card.top() + 200;
        if (links.empty()) {
            painter.setPen(theme::TextDim());
            painter.drawText(QRectF(card.left(), y, card.width(), chipH), Qt::AlignCenter, "—");
        }
        for (size_t k = 0; k < links.size(); ++k) {
            const DeviceLinkState& s = row.links[links[k]];
            const QRectF chip(x, y, widths[k], chipH);
            DrawPanel(painter, chip, theme::Raised(), chipH / 2);
            painter.setPen(Qt::NoPen);
            painter.setBrush(s.online ? OnlineColor() : theme::TextDim());
            painter.drawEllipse(QPointF(chip.left() + 11, chip.center().y()), 3.5, 3.5);
            painter.setPen(s.online ? theme::Text() : theme::TextDim());
            painter.drawText(chip.adjusted(20, 0, s.charging ? -22 : -14, 0), Qt::AlignCenter, labels[k]);
            if (s.charging)
                DrawBolt(painter, QRectF(chip.right() - 14, chip.top() + 6, 7, chipH - 12), OnlineColor());
            x += widths[k] + chipGap;
        }
    }
    painter.restore();
}

void CDeviceList::OnClicked(Point pos) {
    // Runs before the lock is taken, since RowAt does its own locked read of the count. That is
    // why the index is tested again below.
    const int index = RowAt(pos);
    if (index < 0)
        return;
    int modelId;
    {
        // The selection and the model id are taken in one locked step so they describe the same
        // row. The block ends before StateChanged and Notify, so a handler can call back into the
        // list without this lock being held.
        auto lock = Lock();
        if (index >= int(rows_.size()))
            return;
        cur_ = index;
        modelId = rows_[index].modelId;
    }
    StateChanged();
    Notify(kNotifyClick, WParam(modelId), LParam(index));
}

// ---- BatteryCtrl --------------------------------------------------------------------------------

void BatteryCtrl::SetBatteryInfo(int level, bool charging) {
    Change([&] {
        level_ = std::clamp(level, 0, 100);
        charging_ = charging;
    });
}

int BatteryCtrl::GetBatteryLevel() const {
    return Load(level_);
}

void BatteryCtrl::SetConnectState(int link, bool online) {
    Change([&] {
        // An unknown link counts as none, and none is never online: (5, true) stores -1 and false.
        // Paint can therefore trust that an online state comes with a valid link.
        link_ = (link >= 0 && link < kLinkCount) ? link : -1;
        online_ = link_ >= 0 && online;
    });
}

int BatteryCtrl::GetLink() const {
    return Load(link_);
}

bool BatteryCtrl::IsOnline() const {
    return Load(online_);
}

void BatteryCtrl::Paint(QPainter& painter, const PaintInfo& info) {
    int level, link;
    bool charging, online;
    // The four values are read together, so a level is not shown with the charging flag or link of
    // another update.
    Read([&] {
        level = level_;
        charging = charging_;
        link = link_;
        online = online_;
    });
    const TextStyle style = GetTextStyle();
    const QRectF r = ToQRectF(info.rect);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    DrawPanel(painter, r, theme::Surface(), r.height() / 2);
    const QColor ink = online ? theme::Text() : theme::TextDim();
    // Status dot and link name.
    painter.setPen(Qt::NoPen);
    painter.setBrush(online ? OnlineColor() : theme::TextDim());
    painter.drawEllipse(QPointF(r.left() + 12, r.center().y()), 4, 4);
    painter.setFont(MakeFont(style.face.empty() ? "Roboto-Medium" : style.face, 12, false));
    painter.setPen(ink);
    const QString label = link < 0 ? QString("—") : QString(LinkLabel(link));
    const qreal gaugeW = 30;
    // With a gauge, 58 pixels are set aside for the dot, the gauge and the margins; without one
    // the label gets all but 24.
    const qreal labelW = level > 0 ? r.width() - gaugeW - 28 : r.width() - 24;
    painter.drawText(QRectF(r.left() + 20, r.top(), labelW, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     label);
    if (level > 0) {
        // The level shows as the gauge's fill, and as a number where there is room for it.
        const QRectF gauge(r.right() - gaugeW - 6, r.center().y() - 7, gaugeW, 14);
        DrawBattery(painter, gauge, level, charging, ink);
        const QString percent = QString("%1%").arg(level);
        const qreal labelEnd = r.left() + 20 + painter.fontMetrics().horizontalAdvance(label) + 6;
        // The number gets what is left between the label and the gauge. In a control 140 wide with
        // a label of 24, that is from 50 to 100. In a narrow control the width can turn negative,
        // and the test below then leaves the number out.
        const QRectF percentBox(labelEnd, r.top(), gauge.left() - 4 - labelEnd, r.height());
        if (painter.fontMetrics().horizontalAdvance(percent) <= percentBox.width())
            painter.drawText(percentBox, Qt::AlignRight | Qt::AlignVCenter, percent);
    }
    painter.restore();
}

} // namespace kivo
