#pragma once

#include <memory>
#include <string>

namespace kivo {

// How much a desktop notice asks for the user's attention.
enum class NoticeUrgency { Low = 0, Normal = 1, Critical = 2 };

struct DesktopNotice {
    std::string summary;
    std::string body;
    NoticeUrgency urgency = NoticeUrgency::Normal;
    // Notices with the same non-empty tag replace one another on screen (the critical battery
    // notice takes the place of the low one) instead of piling up.
    std::string tag;
};

// Pop-up notices on the desktop. On Linux it talks to the freedesktop notification service
// (org.freedesktop.Notifications on the session bus); where no session bus or no service is
// there, notices go nowhere and nothing fails.
//
// Threads: made, used and destroyed on the UI thread (the program's event loop delivers the
// service's replies).
class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // Sends `notice` without waiting for the service. False when there is no session bus to
    // send it on (a missing service is only seen later, in the reply, and ignored).
    virtual bool Show(const DesktopNotice& notice) = 0;
};

// `appName` is the program name the service shows with each notice. Never null.
std::unique_ptr<DesktopNotifier> StartDesktopNotifier(const std::string& appName);

} // namespace kivo
