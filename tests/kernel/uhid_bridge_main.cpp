// kivo-uhid-bridge: one keyboard of the family as a kernel HID device, for trying the program
// by hand on a kernel with uhid (the test guest, or a machine without the keyboard).
//   kivo-uhid-bridge [--model 101] [--link 0|1|2] [--report 64|32]
// Commands on standard input, one a line: unplug, plug, sleep, wake, quit (end of input quits).
// Standard output says "plugged" / "unplugged", and "report" with the first bytes of every
// report the keyboard receives.
#include "kernel/UhidBridge.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

using namespace kivo;

namespace {

std::mutex outputLock;

void Say(const std::string& line) {
    std::lock_guard guard(outputLock);
    std::cout << line << std::endl;
}

std::string Head(const std::vector<uint8_t>& report) {
    std::string text = "report";
    char hex[4];
    for (size_t i = 0; i < report.size() && i < 9; ++i) {
        std::snprintf(hex, sizeof(hex), " %02X", report[i]);
        text += hex;
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    int model = 101, link = 0;
    test::UhidPlug options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (flag == "--model")
            model = value;
        else if (flag == "--link")
            link = value;
        else if (flag == "--report")
            options.payload = value == 32 ? 32 : 64;
        else {
            std::cerr << "usage: kivo-uhid-bridge [--model 101] [--link 0|1|2] [--report 64|32]\n";
            return 2;
        }
    }
    if (!test::UhidBridge::Available()) {
        std::cerr
            << "kivo-uhid-bridge: /dev/uhid cannot be opened for writing (no uhid module, or not root)\n";
        return 1;
    }
    Catalogue catalogue;
    std::string error;
    if (!LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) {
        std::cerr << "kivo-uhid-bridge: " << error << "\n";
        return 1;
    }
    test::UhidBridge bridge(std::move(catalogue));
    const int keyboard = bridge.AddKeyboard(model);
    if (keyboard == 0) {
        std::cerr << "kivo-uhid-bridge: the family has no model " << model << "\n";
        return 1;
    }
    int device = 0;
    auto plug = [&] {
        device = bridge.Plug(keyboard, link, options, &error);
        Say(device > 0 ? "plugged" : "cannot plug: " + error);
    };
    plug();

    // Reports are told as they arrive; a plug starts the count again.
    std::atomic<bool> done{false};
    std::mutex deviceLock;
    std::thread teller([&] {
        size_t told = 0;
        std::string node;
        while (!done) {
            std::string current;
            {
                std::lock_guard guard(deviceLock);
                current = bridge.SimNode(device);
            }
            if (current != node) {
                node = current;
                told = 0;
            }
            const auto reports =
                node.empty() ? std::vector<std::vector<uint8_t>>{} : bridge.Sim().Received(node);
            for (; told < reports.size(); ++told)
                Say(Head(reports[told]));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });

    for (std::string line; std::getline(std::cin, line);) {
        std::lock_guard guard(deviceLock);
        if (line == "quit")
            break;
        if (line == "unplug" && device > 0) {
            (void)bridge.Unplug(device);
            device = 0;
            Say("unplugged");
        } else if (line == "plug" && device == 0) {
            plug();
        } else if (line == "sleep" || line == "wake") {
            bridge.SetAsleep(keyboard, line == "sleep");
            Say(line == "sleep" ? "asleep" : "awake");
        } else if (!line.empty()) {
            Say("unknown command: " + line);
        }
    }
    done = true;
    teller.join();
    return 0;
}
