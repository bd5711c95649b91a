/*
 * Plans which entries that need the user are posted as system notifications and which posted ones
 * are withdrawn. seen_ holds the ids already considered, posted_ those handed out for posting.
 */
#include "core/notify/SystemNotificationLedger.h"

namespace corvane {

SystemNotificationLedger::Plan
SystemNotificationLedger::plan(const std::vector<AppNotification>& notifications, bool appIsFrontmost) {
    Plan plan;
    std::set<std::string> candidateIds;
    for (const AppNotification& entry : notifications) {
        if (!entry.needsUser || entry.lifetime != AppNotification::Lifetime::untilResolved)
            continue;
        candidateIds.insert(entry.id);
        if (!seen_.insert(entry.id).second)
            continue;
        // An entry first met while the app is frontmost counts as seen, so it isn't posted later
        // unless it vanishes and returns.
        if (!appIsFrontmost) {
            plan.post.push_back(entry);
            posted_.insert(entry.id);
        }
    }
    // Sets iterate in ascending order, so `remove` comes out sorted.
    for (auto it = seen_.begin(); it != seen_.end();) {
        if (candidateIds.contains(*it)) {
            ++it;
            continue;
        }
        if (posted_.erase(*it) > 0)
            plan.remove.push_back(*it);
        it = seen_.erase(it);
    }
    return plan;
}

// Clearing both sets makes the next plan treat these ids as new, so they can be posted again.
void SystemNotificationLedger::forgetUndelivered(const std::vector<std::string>& ids) {
    for (const auto& id : ids) {
        seen_.erase(id);
        posted_.erase(id);
    }
}

} // namespace corvane
