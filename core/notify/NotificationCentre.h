#pragma once

#include "core/notify/AppNotification.h"
#include "core/notify/SyncIssue.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Assembles the in-app notifications: the errors that failed work recorded, and the current
// sync issues with the moment each was first seen. A plain value; callers pass the time in.
class NotificationCentre {
public:
    using TimePoint = std::chrono::system_clock::time_point;

    static constexpr std::size_t maxErrors = 20;

    NotificationCentre() = default;

    // The recorded errors, latest report first.
    const std::vector<AppNotification>& errors() const { return errors_; }

    // Records an error under `key`, or under a default identity made of title and subject; an
    // earlier error with the same identity is replaced and the newest moves to the front.
    void report(std::string title, std::optional<std::string> detail, NotificationSubject subject,
                std::optional<NotificationAction> action, std::optional<std::string> key, TimePoint now);

    // Removes the errors with this identity (the failed work has since succeeded).
    void resolve(const std::string& id);
    // Removes the errors about a subject that went away.
    void forget(const NotificationSubject& subject);
    // Removes the dismissible errors with this identity (the user dismissed one).
    void dismiss(const std::string& id);
    void dismissAll();

    // Keeps the first-seen times in step with the current issues; true when they changed.
    bool track(const std::vector<SyncIssue>& issues, TimePoint now);

    // The candidate list, newest first: one entry per issue, then the errors not folded into one.
    std::vector<AppNotification> notifications(const std::vector<SyncIssue>& issues, TimePoint now) const;

    bool operator==(const NotificationCentre&) const = default;

private:
    std::vector<AppNotification> errors_;
    std::map<std::string, TimePoint> firstSeen_;
};

} // namespace corvane
