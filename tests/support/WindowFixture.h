#pragma once

// The main window over a private family of virtual keyboards, shared by the window and page
// tests: the catalogue, a DeviceManager on the simulation (no pacing), fresh settings and data
// folders, and a window whose questions the test answers.

#include "app/KeyboardDlg.h"
#include "catalog/Catalogue.h"
#include "core/CommandIds.h"
#include "core/DeviceWorker.h"
#include "device/DeviceManager.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "sim/VirtualHid.h"
#include "storage/LanguageText.h"
#include "support/TempEnv.h"
#include "ui/toolkit/Controls.h"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kivo::test {

// Runs the UI thread's events until `done` holds; false after about 15 s.
inline bool Pump(const std::function<bool()>& done) {
    for (int i = 0; i < 3000; ++i) {
        if (done())
            return true;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return done();
}

// The window with its protected handlers opened to the test and its questions answered with
// `answer` (counted).
class TestWindow : public KeyboardDlg {
public:
    using KeyboardDlg::KeyboardDlg;
    using KeyboardDlg::OnMessage;
    using KeyboardDlg::OnWindowMessage;
    int AskUser(int textId, int, int) override {
        ++questions;
        lastText = textId;
        return answer;
    }
    int AskUserText(const std::string& text, int, int) override {
        ++questions;
        lastMessage = text;
        messages.push_back(text);
        return answer;
    }
    int answer = kIdCancel;
    int questions = 0;
    int lastText = 0;                  // text id of the last question
    std::string lastMessage;           // of the last composed question
    std::vector<std::string> messages; // every composed question, in order
};

class WindowFixture : public ::testing::Test {
protected:
    WindowFixture() : sim(std::make_shared<sim::VirtualHidBackend>()), devices(sim) {
        sim->SetDefaultLatency(std::chrono::microseconds(0));
        devices.SetSleeper([](int) {});
        std::string error;
        EXPECT_TRUE(LoadCatalogue(KIVO_DATA_DIR "/config.xml", KIVO_DATA_DIR, catalogue, &error)) << error;
        devices.RegisterCatalogue(catalogue);
        test::WriteFile(SettingsFilePath(), "");
        EXPECT_TRUE(PrepareDataFolder(nullptr));
        SetCurrentLanguage(1033);
        MakeWindow();
    }
    ~WindowFixture() override {
        if (window)
            window->DestroyWindow();
        SetCurrentLanguage(1033);
        SetProgramFolder({});
    }
    // A new window (the old one destroyed), created at the program's size.
    bool Create(bool fresh = false) {
        if (fresh) {
            window->DestroyWindow();
            MakeWindow();
        }
        return window->Create(nullptr, "KIVO HUB", 0x96020000u, 0, {0, 0, 1400, 788});
    }
    // The start-up update check asks no server here; the update tests give it one.
    // The old window goes first: its destructor clears the process-wide problem listeners.
    void MakeWindow() {
        window.reset();
        window = std::make_unique<TestWindow>(catalogue, devices);
        window->Worker().SetOperation(cmd::kUpdateCheck, DeviceWorker::Gate::Always, [] {});
    }
    // Everything queued so far has been run by the worker.
    bool Settle() {
        return Pump([&] { return window->Context().queue.Empty() && !window->Worker().IsBusy(); });
    }
    void Click(int id, WParam wparam = 0) { window->OnMessage(id, kNotifyClick, wparam, 0); }
    std::string Title(int id) {
        auto* control = window->GetControlAs<MControlFont>(id);
        return control ? control->GetTitle() : "<none>";
    }
    bool Visible(int id) { return window->GetControl(id) && window->GetControl(id)->IsVisible(); }

    std::shared_ptr<sim::VirtualHidBackend> sim;
    DeviceManager devices;
    Catalogue catalogue;
    std::unique_ptr<TestWindow> window;
};

} // namespace kivo::test
