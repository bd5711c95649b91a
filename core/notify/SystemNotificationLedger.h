#pragma once

#include "core/notify/AppNotification.h"

#include <set>
#include <string>
#include <vector>

namespace corvane {

// Decides which notifications reach the system and when they are withdrawn: only entries that
// need the user and last until resolved, each posted at most once while it stays in the list,
// never one first met while the application is in front.
class SystemNotificationLedger {
public:
    struct Plan {
        // In the order of the given list.
        std::vector<AppNotification> post;
        // Identities whose system notifications go, in ascending order.
        std::vector<std::string> remove;

        bool isEmpty() const { return post.empty() && remove.empty(); }
        bool operator==(const Plan&) const = default;
    };

    SystemNotificationLedger() = default;

    const std::set<std::string>& seen() const { return seen_; }
    const std::set<std::string>& posted() const { return posted_; }

    Plan plan(const std::vector<AppNotification>& notifications, bool appIsFrontmost);

    // Forgets entries a plan posted that no notification server took, so a later plan posts
    // them again as if they were new.
    void forgetUndelivered(const std::vector<std::string>& ids);

    bool operator==(const SystemNotificationLedger&) const = default;

private:
    std::set<std::string> seen_;
    std::set<std::string> posted_;
};

} // namespace corvane
