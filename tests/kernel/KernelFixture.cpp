/*
 * Test support that plugs simulated keyboards into the kernel through the bridge and waits until
 * the program's HID backend lists them. The fixture builds one catalogue and shares it between
 * bridge and manager; plugging records each device's ids, which later node lookups rely on, so a
 * device has to be plugged before its node is asked for. Probes that need another user run in a
 * forked child, whose answer comes back as text through a pipe.
 */
#include "kernel/KernelFixture.h"

#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kivo::test {

Catalogue ShippedCatalogue() {
    Catalogue catalogue;
    std::string error;
    EXPECT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
    return catalogue;
}

// The predicate is tested before the clock, so it runs at least once even with a timeout of 0, and
// once more after the last sleep.
bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool UdevRuns() {
    return ::access("/run/udev/control", F_OK) == 0;
}

void SettleUdev() {
    if (UdevRuns()) {
        EXPECT_EQ(std::system("udevadm settle --timeout=10"), 0);
    }
}

// The first match in the backend's order wins.
std::string NodeOf(HidBackend& backend, uint16_t vendorId, uint16_t productId, uint16_t usagePage) {
    for (const HidDeviceInfo& info : backend.Enumerate())
        if (info.vendorId == vendorId && info.productId == productId && info.usagePage == usagePage)
            return info.path;
    return {};
}

std::string RunAs(uid_t uid, gid_t gid, const std::function<std::string()>& probe) {
    return RunAsWhile(
        uid, gid, [&](const std::function<void()>&) { return probe(); }, [] {});
}

std::string RunAsWhile(uid_t uid, gid_t gid,
                       const std::function<std::string(const std::function<void()>& ready)>& probe,
                       const std::function<void()>& action) {
    int channel[2], readiness[2];
    if (::pipe(channel) != 0 || ::pipe(readiness) != 0)
        return "child failed: pipe";
    const pid_t child = ::fork();
    if (child < 0)
        return "child failed: fork";
    // The child must leave through _exit(), which skips the exit handlers and stdio buffers copied
    // from the test process.
    if (child == 0) {
        ::close(channel[0]);
        ::close(readiness[0]);
        auto ready = [&] {
            const char byte = 1;
            [[maybe_unused]] auto n = ::write(readiness[1], &byte, 1);
            ::close(readiness[1]);
        };
        std::string result;
        // The user id goes last: once root is given up, the groups can no longer be changed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            ready();
            result = "child failed: cannot change user";
        } else {
            result = probe(ready);
        }
        [[maybe_unused]] auto written = ::write(channel[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    ::close(readiness[1]);
    // Closing the parent's write ends lets this read return 0 when the child ends without calling
    // ready(); the action is then skipped instead of waiting forever.
    char byte = 0;
    if (::read(readiness[0], &byte, 1) == 1)
        action();
    ::close(readiness[0]);
    std::string result;
    char buffer[512];
    // Read to the end before waitpid(): a child with a result larger than the pipe's buffer would
    // otherwise block in write() and never exit.
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof(buffer))) > 0;)
        result.append(buffer, static_cast<size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The number reported is the raw wait status: exit code 1 shows as 256, death by signal 9 as
    // 9.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed: exit status " + std::to_string(status);
    return result;
}

KernelFixture::KernelFixture()
    : shipped(ShippedCatalogue()), backend(CreateHidapiBackend()),
      bridge(std::make_unique<UhidBridge>(shipped)), manager(backend) {
    manager.RegisterCatalogue(shipped);
}

void KernelFixture::SetUp() {
    if (!UhidBridge::Available())
        GTEST_FAIL() << "no writable /dev/uhid: these tests run inside the test guest";
}

int KernelFixture::PlugNew(int model, int link, UhidPlug options) {
    const int keyboard = bridge->AddKeyboard(model);
    keyboards.push_back(keyboard);
    return PlugAgain(keyboard, link, options);
}

int KernelFixture::PlugAgain(int keyboard, int link, UhidPlug options) {
    int model = 0;
    for (const sim::SimKeyboardState& state : bridge->Sim().Keyboards())
        if (state.id == keyboard)
            model = state.modelId;
    std::string error;
    const int device = bridge->Plug(keyboard, link, options, &error);
    EXPECT_GT(device, 0) << error;
    if (device == 0)
        return 0;
    // Ids given in the options win; an id left at 0 is filled from the catalogue's mode for this
    // model and link.
    uint16_t vendorId = options.vendorId, productId = options.productId;
    for (const KeyboardRecord& mode : ShippedCatalogue().modes) {
        if (mode.modelId == model && mode.link == link) {
            vendorId = vendorId != 0 ? vendorId : static_cast<uint16_t>(mode.vendorId);
            productId = productId != 0 ? productId : static_cast<uint16_t>(mode.productId);
        }
    }
    idsOfDevice[device] = {vendorId, productId};
    const uint16_t page = options.interface == UhidPlug::Interface::Vendor ? 0xFF60 : 0x0001;
    EXPECT_TRUE(WaitUntil([&] { return !NodeOf(*backend, vendorId, productId, page).empty(); }))
        << "hidapi never listed " << std::hex << vendorId << ":" << productId;
    // The node can be listed before udev has applied its rules, so its permissions are final only
    // after this.
    SettleUdev();
    return device;
}

std::string KernelFixture::NodeOfDevice(int device) {
    const auto ids = idsOfDevice.at(device);
    return NodeOf(*backend, ids.first, ids.second);
}

} // namespace kivo::test
