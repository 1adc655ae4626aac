/*
 * Runs a page against a host that records what the page asks for instead of acting on it. Open
 * attaches the page and creates the dialog, whose InitUI builds the frame's controls and then the
 * page's. Handlers the page registers land in two multimaps: Click and Send reach the control
 * handlers through the dialog, while Message runs the message handlers directly. Posted messages
 * are kept in a list and not delivered, so a test that wants one handled passes it to Message
 * itself.
 */
#pragma once

// A small PageHost for page tests: the main frame's controls in a plain dialog, the shared
// context, a worker that is never started (tests run its commands themselves) and the
// connection state over a DeviceManager of the test's choosing. No full window, no device read.

#include "catalog/Catalogue.h"
#include "core/AppContext.h"
#include "core/ConnectionState.h"
#include "core/DeviceWorker.h"
#include "core/KeyboardSession.h"
#include "device/DeviceManager.h"
#include "ui/MainFrame.h"
#include "ui/MainWindowView.h"
#include "ui/PageHost.h"
#include "ui/dialogs/WaitDlg.h"
#include "ui/toolkit/MDialog.h"

#include <map>
#include <string>
#include <vector>

namespace kivo::test {

// The catalogue, the device manager and the page belong to the test and must outlive the host,
// which keeps just references or a pointer to them.
class FakeHost : public PageHost {
public:
    FakeHost(const Catalogue& catalogue, DeviceManager& devices)
        : catalogue_(catalogue), dialog_(*this), view_(dialog_, catalogue),
          session_(context_, devices, catalogue, view_),
          connection_(context_, devices, session_.ConnectionSide(), catalogue),
          worker_(context_, devices, workerHost_) {
        // Waits for the constructor body because the worker and the connection are built after the
        // session.
        session_.Register(worker_, connection_);
    }
    // Destroys the window while all members still exist. Left to the dialog's own destructor, this
    // would come after the handler maps, session and view are gone, since members die in reverse
    // order.
    ~FakeHost() override { dialog_.DestroyWindow(); }

    // Attaches `page` (kept by the test) and builds the frame and the page's controls.
    bool Open(KeyboardPage& page) {
        // Must be set before Create, because InitUI and UISize skip the page while this pointer is
        // null.
        page_ = &page;
        page.Attach(*this);
        return dialog_.Create(nullptr, "FakeHost", 0x96020000u, 0, {0, 0, 1400, 788});
    }
    // What the window would do for a click on control `id` / a posted message.
    void Click(int id, WParam wparam = 0) { dialog_.Notify(id, kNotifyClick, wparam); }
    void Send(int id, int code, WParam wparam = 0) { dialog_.Notify(id, code, wparam); }
    bool Message(std::uint32_t message, WParam wparam, LParam lparam = 0) {
        // Handlers for one message run in the order they were registered, and the first to return
        // true ends the search. With no handler, or none that accepts, the result is false.
        const auto [first, last] = messages_.equal_range(message);
        for (auto handler = first; handler != last; ++handler)
            if (handler->second(wparam, lparam))
                return true;
        return false;
    }

    // PageHost.
    void RouteControl(int id, ControlHandler handler) override { controls_.emplace(id, std::move(handler)); }
    void RouteMessage(std::uint32_t message, MessageHandler handler) override {
        messages_.emplace(message, std::move(handler));
    }
    bool PostToUI(std::uint32_t message, WParam wparam, LParam lparam) override {
        // Reports success without running a handler, so a page sees its post accepted but no
        // effect follows.
        posted.push_back({message, wparam, lparam});
        return true;
    }
    MDialog& Window() override { return dialog_; }
    AppContext& Context() override { return context_; }
    DeviceWorker& Worker() override { return worker_; }
    ConnectionState& Connection() override { return connection_; }
    KeyboardSession& Session() override { return session_; }
    MainWindowView& View() override { return view_; }
    const Catalogue& GetCatalogue() const override { return catalogue_; }
    WaitDialogHost& WaitHost() override { return wait_; }
    int AskUser(int textId, int titleId, int) override {
        // No dialog opens: the question is noted and the preset answer comes back at once. One
        // answer serves each question until the test changes it.
        questions.push_back({textId, titleId, {}});
        return answer;
    }
    int AskUserText(const std::string& text, int titleId, int) override {
        questions.push_back({0, titleId, text});
        return answer;
    }
    void RefreshTexts() override {
        if (page_)
            page_->RefreshTexts(*this);
    }

    struct Posted {
        std::uint32_t message;
        WParam wparam;
        LParam lparam;
    };
    struct Question {
        int text, title;     // text 0: a composed message
        std::string message; // the composed message
    };
    // Cancel by default, so a test must choose kIdOk before a page goes past a confirmation.
    int answer = kIdCancel;
    std::vector<Question> questions;
    std::vector<Posted> posted;

private:
    class Frame : public MDialog {
    public:
        explicit Frame(FakeHost& host) : host_(host) {}
        // Opens the protected OnMessage to the host; lparam is fixed at 0 on this path.
        void Notify(int id, int code, WParam wparam) { OnMessage(id, code, wparam, 0); }

    protected:
        void InitUI(const Rect& client) override {
            // The frame's controls come first, then the page's, and the layout runs last, when
            // both exist.
            BuildMainFrame(*this, {});
            if (host_.page_)
                host_.page_->InitUI(host_);
            UISize(client);
        }
        void UISize(const Rect& client) override {
            LayoutMainFrame(*this, client);
            if (host_.page_)
                host_.page_->UISize(host_, client);
        }
        void OnMessage(int id, int code, WParam wparam, LParam lparam) override {
            // Unlike Message, this calls every handler registered for the control, as control
            // handlers have no result that could stop the loop.
            for (auto [route, last] = host_.controls_.equal_range(id); route != last; ++route)
                route->second(id, code, wparam, lparam);
        }

    private:
        FakeHost& host_;
    };

    // The declaration order is the construction order: the view needs the dialog, the session
    // needs context and view, the connection needs the session, and the worker needs its host.
    // Moving one above what it uses would hand over an unbuilt object.
    const Catalogue& catalogue_;
    AppContext context_;
    Frame dialog_;
    MainWindowView view_;
    KeyboardSession session_;
    ConnectionState connection_;
    WorkerHost workerHost_;
    DeviceWorker worker_;
    WaitDialogHost wait_;
    KeyboardPage* page_ = nullptr;
    std::multimap<int, ControlHandler> controls_;
    std::multimap<std::uint32_t, MessageHandler> messages_;
};

} // namespace kivo::test
