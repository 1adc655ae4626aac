// KIVO HUB entry point: one instance per user, the UI language, the data folder, then the
// main window until it closes.
#include "app/AutoProfiles.h"
#include "app/DeviceSetup.h"
#include "app/KeyboardDlg.h"
#include "app/SdkService.h"
#include "app/SessionControl.h"
#include "app/StartupRules.h"
#include "app/VirtualDevicesDlg.h"
#include "catalog/Catalogue.h"
#include "core/CommandIds.h"
#include "device/DeviceManager.h"
#include "platform/DebugOutput.h"
#include "platform/DisplayCheck.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/SingleInstance.h"
#include "services/cli/CommandLine.h"
#include "services/cli/ExitCodes.h"
#include "services/cli/HubClient.h"
#include "services/cli/HubService.h"
#include "storage/LanguageText.h"
#include "ui/toolkit/Manager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

using namespace kivo;

// A subcommand: the program is a D-Bus client of the running copy, with no display.
int RunSubcommand(int argc, char** argv, const cli::ParsedCommandLine& line) {
    QCoreApplication app(argc, argv);
    const cli::ClientOutput output = cli::RunClient(line, {ExecutablePath().string()});
    std::fputs(output.out.c_str(), stdout);
    std::fputs(output.err.c_str(), stderr);
    return output.exitCode;
}

// A screen whose work area is smaller than the main window (a 1366 x 768 laptop, its panel
// taken off) gets every window drawn smaller, just enough for the whole window to fit.
void ScaleToFitWorkArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Qt's logical pixels: the desktop's own scale is in them already.
    const QRect area = screen->availableGeometry();
    const double scale = WindowScaleToFit(area.width(), area.height(), 1.0);
    Manager::SetUiScale(scale);
    DebugTrace("Work area %dx%d, window scale to fit %.2f\n", area.width(), area.height(), scale);
}

// The main window's last place, "x,y" in screen coordinates.
constexpr const char* kWindowPlaceSetting = "window_place";

bool RestoreWindowPlace(MWindow& window) {
    const std::string place = ReadSettingText(kWindowPlaceSetting);
    int x = 0, y = 0;
    char end = 0;
    if (std::sscanf(place.c_str(), "%d,%d%c", &x, &y, &end) != 2)
        return false;
    return window.PlaceAt({x, y});
}

void RememberWindowPlace(const MWindow& window) {
    const Rect rect = window.GetWindowRect();
    (void)WriteSettingText(kWindowPlaceSetting, std::to_string(rect.left) + "," + std::to_string(rect.top));
}

// The high-DPI rule, fed by what Qt reports. Qt does the scaling itself; the decision is
// traced so odd screens can be diagnosed.
void TraceDpiDecision() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const qreal ratio = screen->devicePixelRatio();
    const QSize size = screen->size() * ratio;
    const int dpi = static_cast<int>(screen->logicalDotsPerInchX() * ratio + 0.5);
    const int scale = DisplayScaleFromDpi(dpi);
    DebugTrace("Screen %dx%d, %d dpi, scale %d%%, dpi-aware %d\n", size.width(), size.height(), dpi, scale,
               ShouldBeDpiAware(size.width(), size.height(), scale) ? 1 : 0);
}

// SIGTERM and SIGINT (session logout, Ctrl+C) end the program the normal way: the handler
// only writes a byte that the UI thread reads.
int quitPipe[2] = {-1, -1};

void OnQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(quitPipe[1], &byte, 1);
}

void CloseOnQuitSignal(MWindow& window, QObject* owner) {
    if (pipe2(quitPipe, O_CLOEXEC) != 0)
        return;
    auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [&window] {
        // A message box may be open over the window: end every modal run, not only the window's.
        MWindow::EndAllModal(kIdCancel);
        window.EndModal(kIdCancel);
    });
    struct sigaction action = {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    // The command line first: help, version and a bad line need neither a display nor files.
    const cli::ParsedCommandLine line = cli::ParseCommandLine(argc, argv);
    switch (line.action) {
    case cli::Action::ShowHelp:
        std::fputs(cli::Help(line.helpTopic).c_str(), stdout);
        return cli::kExitOk;
    case cli::Action::ShowVersion:
        std::printf("kivo-hub %s\n", KIVO_VERSION);
        return cli::kExitOk;
    case cli::Action::Refused:
        std::fprintf(stderr, "kivo-hub: %s\n", line.error.c_str());
        if (line.exitCode == cli::kExitUsage)
            std::fputs(cli::UsageLine().c_str(), stderr);
        return line.exitCode;
    case cli::Action::RunCommand:
        return RunSubcommand(argc, argv, line);
    case cli::Action::StartProgram:
        break;
    }
    const bool background = line.Flag("--background");

    // The shipped files are found from the program's own place (installed, unpacked or in its
    // build tree); without them there is nothing to show, so say where they were looked for.
    const ProgramFolderSearch search = FindProgramFolder(ExecutablePath().parent_path());
    if (search.found.empty()) {
        std::fprintf(stderr, "kivo: %s\n", ProgramFolderMissingMessage(search).c_str());
        return 1;
    }
    SetProgramFolder(search.found);
    DebugTrace("Program folder: %s\n", search.found.c_str());

    // The product name and the languages come from config.xml; without it (a folder chosen
    // with KIVO_PROGRAM_DIR) the program still starts, with no models and English texts.
    const auto programFolder = ProgramFolder();
    const std::string configPath = (programFolder / "config.xml").string();
    Catalogue catalogue;
    std::string error;
    if (!LoadCatalogue(configPath, programFolder.string(), catalogue, &error))
        std::fprintf(stderr, "kivo: %s\n", error.c_str());
    if (catalogue.software.present && !catalogue.software.name.empty())
        Manager::SetDeviceName(catalogue.software.name);

    SingleInstance instance(Manager::GetDeviceName());
    switch (
        instance.Acquire(background ? SingleInstance::Activation::None : SingleInstance::Activation::Show)) {
    case SingleInstance::Result::First:
        break;
    case SingleInstance::Result::AnotherRuns:
        return 0; // the running copy has been asked to come forward (or, in the background, is enough)
    case SingleInstance::Result::AnotherRunsSilent:
        std::fprintf(stderr, "kivo: %s is already running but does not answer; it was not started twice.\n",
                     Manager::GetDeviceName().c_str());
        return 1;
    case SingleInstance::Result::Error:
        // Without the lock nothing keeps a second copy off the same files.
        std::fprintf(stderr, "kivo: %s cannot take its lock file %s; it was not started.\n",
                     Manager::GetDeviceName().c_str(), instance.LockPath().c_str());
        return 1;
    }

    // Qt aborts when it cannot reach the display: look first, and say it in one line.
    std::optional<DisplayCheck> display(std::in_place);
    if (!display->Problem().empty()) {
        std::fprintf(stderr,
                     "kivo: %s; run it on a desktop, or under a virtual X server: xvfb-run -a kivo-hub\n",
                     display->Problem().c_str());
        return 1;
    }
    QApplication app(argc, argv);
    display.reset(); // Qt holds its own connection now
    QApplication::setApplicationName(QString::fromStdString(Manager::GetDeviceName()));
    TraceDpiDecision();
    ScaleToFitWorkArea();

    const LanguageChoice language =
        ChooseLanguage(ReadLanguageId(), UserDefaultUiLanguage(), catalogue.languages);
    if (language.toStore)
        WriteLanguageId(*language.toStore);
    SetCurrentLanguage(language.current);

    if (!PrepareDataFolder(&error))
        std::fprintf(stderr, "kivo: %s Profiles and settings of the keyboards cannot be saved.\n",
                     error.c_str());

    std::string deviceProblems;
    DeviceSetup devices = MakeDeviceSetup(ParseDeviceOptions(argc, argv), &deviceProblems);
    // One line per problem, each with the program's prefix.
    for (std::string_view rest = deviceProblems; !rest.empty();) {
        const size_t end = std::min(rest.find('\n'), rest.size());
        std::fprintf(stderr, "kivo: %.*s\n", static_cast<int>(end), rest.data());
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    DeviceManager::Instance().SetBackend(devices.backend);
    DeviceManager::Instance().RegisterCatalogue(catalogue);

    KeyboardDlg window(catalogue);
    SessionControl control(window); // before Create: it hooks the first look for keyboards
    window.SetSoftwareVersion(catalogue.software.version);
    // Lighting apps that speak OpenRGB's protocol (off unless the settings or --sdk-server say so).
    SdkService sdk(window, catalogue, DeviceManager::Instance());
    sdk.Attach();
    if (!window.Create(nullptr, Manager::GetDeviceName(), 0x96020000u, 0, {0, 0, 1400, 788})) {
        std::fprintf(stderr, "kivo: the main window could not be created.\n");
        return 1;
    }
    // Still too large at the smallest scale that keeps the text readable: it scrolls.
    if (window.LimitToWorkArea())
        DebugTrace("Main window cut to the work area; its content scrolls\n");
    // Where the user left it, while that still lies on a screen.
    if (!RestoreWindowPlace(window))
        window.CenterWindow();
    if (const SdkSettings settings = ReadSdkSettings(); settings.enabled || line.Flag("--sdk-server"))
        if (!sdk.Start(settings.options, &error))
            std::fprintf(stderr, "kivo: lighting apps cannot reach the keyboards: %s\n", error.c_str());

    // Arrivals and removals reach the window's connection state; the device worker (started
    // by the window) owns all device I/O.
    if (!window.WatchDevices(*devices.notifier))
        DebugTrace("Device notifications are not available\n");

    std::unique_ptr<VirtualDevicesDlg> virtualDevices;
    // In the background no window comes up by itself, the virtual devices' neither.
    if (devices.simulation && !background) {
        virtualDevices = std::make_unique<VirtualDevicesDlg>(devices.simulation);
        virtualDevices->SetBatteryListener(
            [&window] { (void)window.Context().queue.EnqueueUnique(cmd::kReadBattery); });
        // Beside the main window where the screen has room, else at the screen's edge: never
        // over the pages it demonstrates.
        Rect screen = window.GetWindowRect();
        if (const QScreen* primary = QGuiApplication::primaryScreen()) {
            // In the windows' design units, as the window rectangles are.
            const QRect area = primary->availableGeometry();
            const double scale = Manager::GetUiScale();
            screen = Rect::FromSize(int(area.left() / scale), int(area.top() / scale),
                                    int(area.width() / scale), int(area.height() / scale));
        }
        const Rect place = VirtualDevicesDlg::PlaceBeside(window.GetWindowRect(), VirtualDevicesDlg::kWidth,
                                                          virtualDevices->WantedHeight(), screen);
        if (virtualDevices->Create(nullptr, LanguageText("KB.DIALOG", 1550), 0x96020000u,
                                   kExStyleTopmost | kExStyleToolWindow, place)) {
            // Once the main window is up, so that it comes out on top even without a window manager.
            QTimer::singleShot(300, &app, [dialog = virtualDevices.get()] { dialog->BringToFront(); });
            window.AddTextsListener([dialog = virtualDevices.get()] { dialog->RefreshTexts(); });
        }
    }
    // Profiles that follow the program in front, where the desktop tells which one it is.
    AutoProfiles autoProfiles(window);
    (void)autoProfiles.Start();
    CloseOnQuitSignal(window, &app);
    // Scripts and the command line reach the program over the session bus.
    cli::HubService hub(control);
    bool nameTaken = false;
    // Another copy holds the name only when two share a bus with separate runtime folders (tests).
    if (std::string busError; !hub.Register(QDBusConnection::sessionBus(), &busError, &nameTaken)) {
        if (nameTaken)
            DebugTrace("%s\n", busError.c_str());
        else
            std::fprintf(stderr, "kivo: %s; the command line cannot reach this copy.\n", busError.c_str());
    }
    control.SetQuitter([&app, &window] {
        // After the answer has left: the call that asked gets its reply.
        QTimer::singleShot(50, &app, [&window] {
            MWindow::EndAllModal(kIdCancel);
            window.EndModal(kIdCancel);
        });
    });
    instance.Listen([&window] {
        DebugTrace("Activated by another instance\n");
        window.BringToFront();
    });
    // In the background, and minimised at login, the window waits in the tray (minimised
    // where there is none); in the background without a tray it waits to be asked for.
    int showCommand = kShowDefault;
    if (background)
        showCommand = kShowHide;
    else if (line.Flag("--minimized"))
        showCommand = window.HasTrayIcon() ? kShowHide : kShowMinimized;
    DebugTrace(showCommand == kShowDefault ? "Main window shown\n" : "Main window started hidden\n");
    window.ShowModal(showCommand);
    RememberWindowPlace(window);
    hub.Unregister();
    instance.StopListening();
    sdk.Stop();
    autoProfiles.Stop();
    if (virtualDevices)
        virtualDevices->DestroyWindow();
    window.DestroyWindow(); // stops the notifier and the worker
    if (!window.WorkerStopped()) {
        // A command still running after a second is abandoned with the process, before the
        // objects it uses are torn down.
        std::fflush(nullptr);
        _exit(0);
    }
    return 0;
}
