/*
 * Builds a set of virtual keyboards in a backend from a small text, one keyboard per line: a model
 * number, then links and options in any order. Each line is read completely before the backend is
 * touched, because battery, sleep and faults may be named before or after the links they apply to.
 * The keyboard is then added, its state set, and each link plugged in, which yields the node name
 * that access denial and faults need. Reading stops at the first bad line, and keyboards from
 * earlier lines remain in the backend.
 */
#include "sim/Simulation.h"

#include <fstream>
#include <functional>
#include <sstream>

namespace kivo::sim {

namespace {

// Nine digits at most keep the value within a 32-bit int, so std::stoi cannot throw. Signs and
// spaces are refused, and `value` is left alone on failure.
bool ParseNumber(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = std::stoi(text);
    return true;
}

} // namespace

const char* DefaultSimulation() {
    return "# model  links               options\n"
           "101      cable receiver      battery=80\n"
           "102      cable bluetooth\n"
           "103      receiver            battery=35 charging\n"
           "160      cable receiver\n";
}

bool LoadSimulation(const std::string& text, VirtualHidBackend& backend, std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word))
            continue;
        int model = 0;
        if (!ParseNumber(word, model) || FindModel(model) == nullptr)
            return fail("unknown model \"" + word + "\"");
        std::vector<int> links;
        PlugOptions options;
        bool asleep = false, charging = false, denied = false;
        int battery = -1;
        // Faults of every plugged link, as the C++ API sets them (VirtualHid.h).
        std::vector<std::function<void(const std::string&)>> faults;
        // Handles words such as "drop=3": the name must start the word and the rest must be a
        // number, otherwise the word falls through to "unknown word". The call is only stored,
        // since no node exists yet, and it copies the method and number because both are gone by
        // the time it runs.
        const auto fault = [&](const std::string& word, const char* name, auto set) {
            const std::string prefix = std::string(name) + "=";
            int value = 0;
            if (word.rfind(prefix, 0) != 0 || !ParseNumber(word.substr(prefix.size()), value))
                return false;
            faults.push_back(
                [&backend, set, value](const std::string& node) { (backend.*set)(node, value); });
            return true;
        };
        while (words >> word) {
            int value = 0;
            if (fault(word, "drop", &VirtualHidBackend::DropReplies) ||
                fault(word, "refuse", &VirtualHidBackend::RefusePagesOfAnyCommand) ||
                fault(word, "notify", &VirtualHidBackend::AnswerWithNotification) ||
                fault(word, "hang", &VirtualHidBackend::Hang) ||
                fault(word, "unplug-after", &VirtualHidBackend::UnplugAfterReports) ||
                fault(word, "faults-after", &VirtualHidBackend::DelayFaults) ||
                fault(word, "sleep-after", &VirtualHidBackend::SleepAfterReports))
                continue;
            if (word == "cable")
                links.push_back(kSimCable);
            else if (word == "receiver")
                links.push_back(kSimReceiver);
            else if (word == "bluetooth" || word == "ble")
                links.push_back(kSimBluetooth);
            else if (word == "asleep")
                asleep = true;
            else if (word == "charging")
                charging = true;
            else if (word == "denied")
                denied = true;
            else if (word.rfind("battery=", 0) == 0 && ParseNumber(word.substr(8), value) && value <= 100)
                battery = value;
            else if (word.rfind("report=", 0) == 0 && ParseNumber(word.substr(7), value) && value >= 9 &&
                     value <= 65)
                options.reportLength = static_cast<size_t>(value);
            else if (word.rfind("latency=", 0) == 0 && ParseNumber(word.substr(8), value))
                options.latencyUs = value;
            else
                return fail("unknown word \"" + word + "\"");
        }
        if (links.empty())
            return fail("no link for model " + std::to_string(model));
        const int keyboard = backend.AddKeyboard(model);
        // -1 means no battery word was given. "charging" alone implies 80 %, and with neither word
        // the backend's own battery state is left untouched.
        if (battery >= 0 || charging)
            backend.SetBattery(keyboard, battery >= 0 ? battery : 80, charging);
        backend.SetAsleep(keyboard, asleep);
        for (int link : links) {
            const std::string node = backend.Plug(keyboard, link, options);
            if (node.empty())
                return fail("model " + std::to_string(model) + " has no such link");
            if (denied)
                backend.DenyAccess(node, true);
            // Runs for each link of the line, in the order the faults were written, so "cable
            // receiver drop=3" sets the fault on both nodes.
            for (const auto& set : faults)
                set(node);
        }
    }
    return true;
}

// An empty file is accepted and adds no keyboards; only a file that cannot be opened fails here,
// with a message that has no line number.
bool LoadSimulationFile(const std::string& path, VirtualHidBackend& backend, std::string* error) {
    std::ifstream in(path);
    if (!in) {
        if (error != nullptr)
            *error = "cannot read " + path;
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    return LoadSimulation(text.str(), backend, error);
}

} // namespace kivo::sim
