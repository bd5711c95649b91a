/*
 * Merges recorded errors and current sync issues into one dated list. report, resolve, forget and
 * the dismiss methods edit errors_, track renews firstSeen_, and notifications reads both without
 * changing either. Pass the issues to track before notifications: an issue with no first-seen time
 * is dated with the time of the call, so it would look new on every call.
 */
#include "core/notify/NotificationCentre.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace corvane {

void NotificationCentre::report(std::string title, std::optional<std::string> detail,
                                NotificationSubject subject, std::optional<NotificationAction> action,
                                std::optional<std::string> key, TimePoint now) {
    // The id has to be built before title and subject are moved into the entry below.
    std::string id = key ? std::move(*key) : AppNotification::defaultId(title, subject);
    std::erase_if(errors_, [&](const AppNotification& entry) { return entry.id == id; });
    // Inserting at the front keeps the latest report first, so the cut below drops the oldest: a
    // 21st error pushes out the last one.
    errors_.insert(errors_.begin(),
                   AppNotification(std::move(id), std::move(title), std::move(detail), std::move(subject),
                                   std::move(action), now, AppNotification::Lifetime::dismissible, false,
                                   false, std::nullopt, std::nullopt, false));
    if (errors_.size() > maxErrors)
        errors_.resize(maxErrors);
}

void NotificationCentre::resolve(const std::string& id) {
    std::erase_if(errors_, [&](const AppNotification& entry) { return entry.id == id; });
}

void NotificationCentre::forget(const NotificationSubject& subject) {
    std::erase_if(errors_, [&](const AppNotification& entry) { return entry.subject == subject; });
}

void NotificationCentre::dismiss(const std::string& id) {
    std::erase_if(errors_,
                  [&](const AppNotification& entry) { return entry.id == id && entry.isDismissible(); });
}

void NotificationCentre::dismissAll() {
    errors_.clear();
}

bool NotificationCentre::track(const std::vector<SyncIssue>& issues, TimePoint now) {
    // Starting from an empty map drops the times of issues that have gone, so an issue that comes
    // back later is dated anew.
    std::map<std::string, TimePoint> updated;
    for (const SyncIssue& issue : issues) {
        std::string id = issue.kind.id();
        auto known = firstSeen_.find(id);
        updated.emplace(id, known != firstSeen_.end() ? known->second : now);
    }
    if (updated == firstSeen_)
        return false;
    firstSeen_ = std::move(updated);
    return true;
}

std::vector<AppNotification> NotificationCentre::notifications(const std::vector<SyncIssue>& issues,
                                                               TimePoint now) const {
    std::unordered_map<std::string, const AppNotification*> errorsById;
    for (const AppNotification& error : errors_)
        errorsById.emplace(error.id, &error);

    std::vector<AppNotification> entries;
    entries.reserve(issues.size() + errors_.size());
    std::set<std::string> issueIds;
    for (const SyncIssue& issue : issues) {
        std::string id = issue.kind.id();
        auto seen = firstSeen_.find(id);
        AppNotification entry = issue.notification(seen != firstSeen_.end() ? seen->second : now);
        // An error recorded under an issue's id lends its detail to an issue that has none. The
        // issue's own detail wins otherwise, and in both cases the error gets no entry of its own.
        if (!entry.detail) {
            if (auto error = errorsById.find(id); error != errorsById.end())
                entry.detail = error->second->detail;
        }
        issueIds.insert(std::move(id));
        entries.push_back(std::move(entry));
    }
    for (const AppNotification& error : errors_) {
        if (!issueIds.contains(error.id))
            entries.push_back(error);
    }
    // Stable: equal dates keep issues before errors, each in their given order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AppNotification& a, const AppNotification& b) { return a.date > b.date; });
    return entries;
}

} // namespace corvane
