#pragma once

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Stands in for the desktop's notification server. Notifications are named by Corvane's own
// ids; the implementation maps them to the server's.
class DesktopNotifier {
public:
    struct Request {
        std::string id;
        std::string title;
        std::optional<std::string> body;
        // The fix button's title; none for a notification without one.
        std::optional<std::string> fixTitle;
        bool operator==(const Request&) const = default;
    };
    // Called on the GUI thread with our id and "default" (the notification was clicked) or "fix".
    using ActionHandler = std::function<void(const std::string& id, const std::string& action)>;

    static constexpr const char* defaultAction = "default";
    static constexpr const char* fixAction = "fix";

    virtual ~DesktopNotifier() = default;

    // Whether a server answers; when none does, `unavailableReason` says why.
    virtual QCoro::Task<bool> connectToServer() = 0;
    virtual std::string unavailableReason() const = 0;
    // None when the server took it, else what went wrong.
    virtual QCoro::Task<std::optional<std::string>> post(Request request) = 0;
    // Closes them, also those whose post the server has not answered yet.
    virtual void withdraw(const std::vector<std::string>& ids) = 0;
    virtual void setActionHandler(ActionHandler handler) = 0;
};

} // namespace corvane
