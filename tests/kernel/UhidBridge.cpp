/*
 * Turns a link of a simulated keyboard into a HID device that the kernel itself serves. Plug opens
 * the virtual link, registers a device with matching ids and descriptor through /dev/uhid, and
 * starts the threads that carry reports. Output reports go from the kernel through PumpToKeyboard
 * into the virtual link, and the model's answers come back through PumpFromKeyboard as input
 * reports. A device without a virtual link gets only the first thread. Devices share one virtual
 * backend, and a Device joins its threads before it releases the descriptors and the link they
 * use.
 */
#include "kernel/UhidBridge.h"

#include "sim/SimModels.h"

#include <linux/uhid.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace kivo::test {

// clang-format off
std::vector<uint8_t> VendorReportDescriptor(size_t payload) {
    // The report count item 0x95 carries one data byte, so the payload has to fit in 8 bits: 64
    // becomes 0x40 and 32 becomes 0x20.
    const auto count = static_cast<uint8_t>(payload);
    // Logical maximum 255 takes the two-byte item 0x26, because a one-byte 0xFF would be read as
    // the signed value -1.
    return {
        0x06, 0x60, 0xFF,  // usage page 0xFF60
        0x09, 0x61,        // usage 0x61
        0xA1, 0x01,        // collection (application)
        0x09, 0x62,        //   usage 0x62
        0x15, 0x00,        //   logical minimum 0
        0x26, 0xFF, 0x00,  //   logical maximum 255
        0x75, 0x08,        //   report size 8
        0x95, count,       //   report count
        0x81, 0x02,        //   input (data, variable, absolute)
        0x09, 0x63,        //   usage 0x63
        0x15, 0x00,        //   logical minimum 0
        0x26, 0xFF, 0x00,  //   logical maximum 255
        0x75, 0x08,        //   report size 8
        0x95, count,       //   report count
        0x91, 0x02,        //   output (data, variable, absolute)
        0xC0,              // end collection
    };
}

std::vector<uint8_t> BootKeyboardReportDescriptor() {
    // The input fields add up to 8 + 8 + 48 bits, an 8-byte report; the LED bits and their padding
    // make a 1-byte output report.
    return {
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,  // generic desktop, keyboard, application
        0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7,  //   modifiers: eight 1-bit inputs
        0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
        0x95, 0x08, 0x81, 0x02,
        0x95, 0x01, 0x75, 0x08, 0x81, 0x01,  //   reserved byte
        0x95, 0x05, 0x75, 0x01, 0x05, 0x08,  //   LEDs: five 1-bit outputs
        0x19, 0x01, 0x29, 0x05, 0x91, 0x02,
        0x95, 0x01, 0x75, 0x03, 0x91, 0x01,  //   LED padding
        0x95, 0x06, 0x75, 0x08, 0x15, 0x00,  //   six key codes
        0x25, 0x65, 0x05, 0x07, 0x19, 0x00,
        0x29, 0x65, 0x81, 0x00,
        0xC0,                                // end collection
    };
}
// clang-format on

namespace {

// Passes the whole fixed-size structure in one write, since uhid takes one event per write. A
// short count is a failure just like -1.
bool WriteEvent(int fd, const uhid_event& event) {
    const ssize_t written = ::write(fd, &event, sizeof(event));
    return written == static_cast<ssize_t>(sizeof(event));
}

// Parses the first four characters as hexadecimal: "0005:36B0:3021" gives 5, the Bluetooth bus.
uint16_t BusOfPattern(const std::string& pattern) {
    // "0003:36B0:3001": the bus comes first, as in the sysfs name.
    return static_cast<uint16_t>(std::strtoul(pattern.substr(0, 4).c_str(), nullptr, 16));
}

} // namespace

// One kernel device and, for a vendor interface of the family, the virtual link behind it.
struct UhidBridge::Device {
    int fd = -1;
    // Pipe that ends the wait in PumpToKeyboard. Descriptors start at -1 so that the destructor
    // can tell which ones were opened.
    int wake[2] = {-1, -1};
    // Stays empty, with a null `link`, for a device that has no virtual keyboard link behind it.
    std::string simNode;
    std::shared_ptr<sim::VirtualHidBackend> sim;
    std::unique_ptr<HidDevice> link; // the virtual link's handle: the bridge is its one user
    std::atomic<bool> stop{false};
    std::thread toKeyboard, fromKeyboard;

    // Also runs for a device that Plug gave up on halfway, hence the check before each step.
    ~Device() {
        // Set before the threads are woken, so that a loop that comes round again sees it and
        // ends.
        stop = true;
        const char byte = 1;
        // PumpToKeyboard polls without a time limit; without this byte the join below could wait
        // forever.
        if (wake[1] >= 0) [[maybe_unused]]
            auto n = ::write(wake[1], &byte, 1);
        if (link != nullptr)
            link->Cancel();
        if (toKeyboard.joinable())
            toKeyboard.join();
        if (fromKeyboard.joinable())
            fromKeyboard.join();
        // Both pumps write to `fd`, so it is closed only after they are joined; otherwise a late
        // write could land on a reused descriptor number.
        if (fd >= 0) {
            uhid_event event{};
            event.type = UHID_DESTROY;
            (void)WriteEvent(fd, event);
            ::close(fd);
        }
        for (int end : wake)
            if (end >= 0)
                ::close(end);
        // The handle goes before the virtual node it was opened on is unplugged.
        link.reset();
        if (sim != nullptr && !simNode.empty())
            (void)sim->Unplug(simNode);
    }

    // Output reports from hidraw writes go to the firmware model; requests for feature reports
    // (which the family does not use) are refused as a device without them refuses.
    void PumpToKeyboard() {
        // Slot 0 is the uhid device, slot 1 the read end of the wake pipe.
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
        while (!stop) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Looked at before the device, so a pending kernel event is not handled once shutdown
            // has begun.
            if (fds[1].revents != 0)
                return;
            uhid_event event{};
            if (::read(fd, &event, sizeof(event)) <= 0)
                continue;
            // Without a link, as for the boot keyboard interface, output reports are read and
            // dropped.
            if (event.type == UHID_OUTPUT && link != nullptr) {
                // The size comes from the event, so it is capped at the length of the data array.
                const size_t size = std::min<size_t>(event.u.output.size, UHID_DATA_MAX);
                (void)link->Write(std::span<const uint8_t>(event.u.output.data, size));
            } else if (event.type == UHID_GET_REPORT) {
                uhid_event reply{};
                reply.type = UHID_GET_REPORT_REPLY;
                // The kernel matches a reply to its request by this id; the requester would
                // otherwise block until the kernel's own time limit.
                reply.u.get_report_reply.id = event.u.get_report.id;
                reply.u.get_report_reply.err = EIO;
                (void)WriteEvent(fd, reply);
            } else if (event.type == UHID_SET_REPORT) {
                uhid_event reply{};
                reply.type = UHID_SET_REPORT_REPLY;
                reply.u.set_report_reply.id = event.u.set_report.id;
                reply.u.set_report_reply.err = EIO;
                (void)WriteEvent(fd, reply);
            }
        }
    }

    // Replies and notifications of the firmware model become input reports.
    void PumpFromKeyboard() {
        // As large as the event's data array, so a report that fits here also fits the copy below.
        std::vector<uint8_t> buffer(UHID_DATA_MAX);
        while (!stop) {
            // The limited wait lets the loop look at `stop` again even when the keyboard has
            // nothing to say.
            const int n = link->Read(buffer, 20);
            if (n < 0) {
                // A failing link returns at once, and the pause keeps the loop from spinning until
                // `stop` is set.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            if (n == 0)
                continue;
            uhid_event event{};
            event.type = UHID_INPUT2;
            event.u.input2.size = static_cast<uint16_t>(n);
            std::memcpy(event.u.input2.data, buffer.data(), static_cast<size_t>(n));
            (void)WriteEvent(fd, event);
        }
    }
};

UhidBridge::UhidBridge(Catalogue catalogue)
    : catalogue_(std::move(catalogue)), sim_(std::make_shared<sim::VirtualHidBackend>()) {
    // The kernel's own transfer time is the latency now; the model answers at once.
    sim_->SetDefaultLatency(std::chrono::microseconds(0));
}

UhidBridge::~UhidBridge() {
    // Runs each Device's destructor, so no pump thread is left when this returns.
    devices_.clear();
}

bool UhidBridge::Available() {
    return ::access("/dev/uhid", W_OK) == 0;
}

int UhidBridge::AddKeyboard(int modelId) {
    return sim_->AddKeyboard(modelId);
}

// Checks the catalogue first, then builds the virtual side, then the kernel side, and starts the
// threads last. Every failure goes through `fail`, which returns 0.
int UhidBridge::Plug(int keyboard, int link, UhidPlug options, std::string* error) {
    auto fail = [&](std::string why) {
        if (error != nullptr)
            *error = std::move(why);
        return 0;
    };
    int modelId = 0;
    for (const sim::SimKeyboardState& state : sim_->Keyboards())
        if (state.id == keyboard)
            modelId = state.modelId;
    // The loop does not stop at a match, so with several matching records the last one is used.
    const KeyboardRecord* mode = nullptr;
    for (const KeyboardRecord& record : catalogue_.modes)
        if (record.modelId == modelId && record.link == link)
            mode = &record;
    if (mode == nullptr)
        return fail("the catalogue has no link " + std::to_string(link) + " for keyboard " +
                    std::to_string(keyboard));

    // Owned from here on: an early return destroys it, which undoes the steps already taken, such
    // as plugging the virtual link.
    auto device = std::make_unique<Device>();
    device->sim = sim_;
    // An overridden vendor id means a foreign device: it can still show the vendor descriptor, but
    // nothing answers its reports.
    if (options.interface == UhidPlug::Interface::Vendor && options.vendorId == 0) {
        sim::PlugOptions plug;
        // One byte more than the payload for the report id: 64 gives 65.
        plug.reportLength = options.payload + 1;
        plug.productString = options.name;
        device->simNode = sim_->Plug(keyboard, link, plug);
        if (device->simNode.empty())
            return fail("the virtual keyboard has no such link");
        device->link = sim_->Open(device->simNode);
        if (device->link == nullptr)
            return fail("the virtual link cannot be opened");
    }

    uhid_event create{};
    create.type = UHID_CREATE2;
    // A given name is used as it stands; " Receiver" is added only to the default name.
    std::string name = options.name;
    if (name.empty()) {
        const sim::ModelTraits* traits = sim::FindModel(modelId);
        name = traits != nullptr ? traits->name : "Keyboard";
        if (link == 1)
            name += " Receiver";
    }
    std::snprintf(reinterpret_cast<char*>(create.u.create2.name), sizeof(create.u.create2.name), "%s",
                  name.c_str());
    std::snprintf(reinterpret_cast<char*>(create.u.create2.phys), sizeof(create.u.create2.phys),
                  "kivo-uhid-bridge/%d/%d", keyboard, link);
    const std::vector<uint8_t> descriptor = options.interface == UhidPlug::Interface::Vendor
                                                ? VendorReportDescriptor(options.payload)
                                                : BootKeyboardReportDescriptor();
    // rd_data is a fixed array, and this tells the kernel how much of it counts: 34 bytes for the
    // vendor descriptor.
    create.u.create2.rd_size = static_cast<uint16_t>(descriptor.size());
    std::memcpy(create.u.create2.rd_data, descriptor.data(), descriptor.size());
    // Bus, vendor and product are overridden independently; each one left at 0 comes from the
    // catalogue record.
    create.u.create2.bus = options.bus != 0 ? options.bus : BusOfPattern(mode->interfacePattern);
    create.u.create2.vendor =
        options.vendorId != 0 ? options.vendorId : static_cast<uint32_t>(mode->vendorId);
    create.u.create2.product =
        options.productId != 0 ? options.productId : static_cast<uint32_t>(mode->productId);
    create.u.create2.version = 0x0100;

    device->fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (device->fd < 0)
        return fail(std::string("/dev/uhid: ") + std::strerror(errno));
    // The pipe has to exist before PumpToKeyboard starts, which polls its read end.
    if (::pipe2(device->wake, O_CLOEXEC) != 0)
        return fail(std::string("pipe: ") + std::strerror(errno));
    // Sent before the pumps start, because uhid rejects input events for a device not yet created.
    if (!WriteEvent(device->fd, create))
        return fail(std::string("UHID_CREATE2: ") + std::strerror(errno));
    // The pointer stays valid when the unique_ptr moves into the map: the Device itself stays in
    // place, and its destructor joins both threads.
    Device* raw = device.get();
    device->toKeyboard = std::thread([raw] { raw->PumpToKeyboard(); });
    if (device->link != nullptr)
        device->fromKeyboard = std::thread([raw] { raw->PumpFromKeyboard(); });
    // Ids count up from 1 and are not reused, which leaves 0 free to mean failure.
    const int id = nextId_++;
    devices_.emplace(id, std::move(device));
    return id;
}

bool UhidBridge::Unplug(int device) {
    // Erasing runs ~Device, so the threads have ended on return. A second call with the same id
    // gives false.
    return devices_.erase(device) > 0;
}

void UhidBridge::SetAsleep(int keyboard, bool asleep) {
    sim_->SetAsleep(keyboard, asleep);
}

std::string UhidBridge::SimNode(int device) const {
    auto it = devices_.find(device);
    // Empty both for an unknown id and for a device without a virtual link.
    return it != devices_.end() ? it->second->simNode : std::string();
}

std::vector<std::vector<uint8_t>> UhidBridge::Received(int device) const {
    const std::string node = SimNode(device);
    return node.empty() ? std::vector<std::vector<uint8_t>>{} : sim_->Received(node);
}

} // namespace kivo::test
