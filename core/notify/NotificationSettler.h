#pragma once

#include "core/notify/AppNotification.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane {

// Smooths the candidate notifications into the list the user sees: a new candidate shows only
// after `appearAfter`, a vanished entry stays for `disappearAfter`, entries about busy subjects
// are held, and recorded states come and go at once. No clock: every update is given the time.
class NotificationSettler {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Seconds = std::chrono::duration<double>;

    NotificationSettler(Seconds appearAfter, Seconds disappearAfter)
        : appearAfter_(appearAfter), disappearAfter_(disappearAfter) {}

    Seconds appearAfter() const { return appearAfter_; }
    Seconds disappearAfter() const { return disappearAfter_; }
    // The entries to show, newest first.
    const std::vector<AppNotification>& settled() const { return settled_; }

    // True when `settled` changed.
    bool update(const std::vector<AppNotification>& candidates,
                const std::unordered_set<NotificationSubject>& busy, TimePoint now);

    // Takes an entry away at once, whether shown, missing or waiting.
    void forget(const std::string& id);
    // Forgets every shown dismissible entry.
    void forgetErrors();

    // The earliest moment at which time alone changes what is shown; none when nothing waits.
    std::optional<TimePoint> nextDeadline() const;

    bool operator==(const NotificationSettler&) const = default;

private:
    struct Pending {
        TimePoint since;
        NotificationSubject subject;

        bool operator==(const Pending&) const = default;
    };

    Seconds appearAfter_;
    Seconds disappearAfter_;
    std::vector<AppNotification> settled_;
    std::map<std::string, Pending> pending_;
    std::map<std::string, TimePoint> missingSince_;
    std::unordered_set<NotificationSubject> busy_;
};

} // namespace corvane
