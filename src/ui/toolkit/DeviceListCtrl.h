#pragma once

// The device list of the home view and the battery indicator of the left panel. The device
// worker updates both directly (rebuild, receiver notifications, battery reads), so every
// method may be called from any thread (see MControl).

#include "catalog/LinkKind.h"
#include "ui/toolkit/MControl.h"

#include <array>
#include <string>
#include <vector>

namespace kivo {

// State of one link of a device-list row.
struct DeviceLinkState {
    bool present = false; // a record of this link exists (set by SetDeviceState)
    bool online = false;
    int battery = 0; // percent; 0: unknown
    bool charging = false;
    friend bool operator==(const DeviceLinkState&, const DeviceLinkState&) = default;
};

struct DeviceRow {
    std::string name;
    int modelId = 0;
    std::string disconnectedPicture; // absolute path or skin file
    std::string connectedPicture;
    std::array<DeviceLinkState, kLinkCount> links{};
    // True when any link is online.
    bool Connected() const;
};

// One card per known model: its picture (connected or disconnected), its name and a chip per
// link that has a record, with the online state and the battery. A user click on a card
// selects it and notifies kNotifyClick (wparam: model id, lparam: row index). Selections made
// by the program (SetSelectDevice) do not notify.
class CDeviceList : public MControlFont {
public:
    CDeviceList();

    // Appends a row; returns its index. Rows keep the order they were added in.
    int AddDevice(const std::string& name, int modelId, const std::string& disconnectedPicture,
                  const std::string& connectedPicture);
    // Removes every row and the selection.
    void ClearList();
    int GetCount() const;
    // A copy of row `index`; an empty row (model 0) when out of range.
    DeviceRow GetRow(int index) const;
    // Index of the first row of `modelId`, or -1.
    int FindDevice(int modelId) const;

    // Selects the first row of `modelId`. False (selection unchanged) when no row has it.
    bool SetSelectDevice(int modelId);
    // Model id of the selected row, or 0.
    int GetSelectDevice() const;
    // Index of the selected row, or -1.
    int GetSelectIndex() const;

    // Every link of every row: present = online = (state != 0); battery cleared. The rebuild
    // calls it with 0 before it sets the links it found.
    void SetAllDeviceState(int state);
    // The link of the row of `modelId` exists and is online or not. False for an unknown
    // model or a link outside 0-2.
    bool SetDeviceState(int modelId, int link, bool online);
    // Battery level (percent, clamped to 0-100) and charging flag of one link.
    bool SetDeviceBattery(int modelId, int link, int level, bool charging);
    // The state of one link ({} for an unknown model or link).
    DeviceLinkState GetDeviceState(int modelId, int link) const;

    // UI thread (tests). The row under a point in control coordinates, or -1.
    int RowAt(Point pos) const;
    // UI thread (tests). The card rectangle of row `index` in control coordinates.
    Rect RowRect(int index) const;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;
    void OnClicked(Point pos) override;

private:
    Rect CardRect(int index, int count, int width, int height) const;
    DeviceLinkState* LinkOf(int modelId, int link); // under the lock
    std::vector<DeviceRow> rows_;                   // guarded by the lock
    int cur_ = -1;                                  // guarded by the lock
};

// The battery and connection indicator: the link icon (cable, receiver, Bluetooth or
// nothing), a battery gauge with the level, and a charging mark.
class BatteryCtrl : public MControlFont {
public:
    // Level in percent (clamped to 0-100; 0 hides the gauge) and charging flag.
    void SetBatteryInfo(int level, bool charging);
    int GetBatteryLevel() const;
    // Current link (-1 none, 0 cable, 1 receiver, 2 Bluetooth) and whether the keyboard is
    // reachable on it.
    void SetConnectState(int link, bool online);
    int GetLink() const;
    bool IsOnline() const;

protected:
    void Paint(QPainter& painter, const PaintInfo& info) override;

private:
    int level_ = 0;
    bool charging_ = false;
    int link_ = -1;
    bool online_ = false;
};

} // namespace kivo
