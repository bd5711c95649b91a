/*
 * Compares the candidates with the settled list and delays changes in both directions. pending_
 * keeps when a candidate not yet shown began to wait, and missingSince_ when a shown entry was
 * first found gone. update is the step that ages both and keeps the busy set for nextDeadline,
 * which tells when time alone calls for another update.
 */
#include "core/notify/NotificationSettler.h"

#include <algorithm>
#include <unordered_map>

namespace corvane {

bool NotificationSettler::update(const std::vector<AppNotification>& candidates,
                                 const std::unordered_set<NotificationSubject>& busy, TimePoint now) {
    busy_ = busy;
    std::unordered_map<std::string, const AppNotification*> candidateById;
    for (const AppNotification& candidate : candidates)
        candidateById.emplace(candidate.id, &candidate);

    std::vector<AppNotification> next;
    std::unordered_set<std::string> keptIds;
    for (const AppNotification& shown : settled_) {
        auto candidate = candidateById.find(shown.id);
        if (candidate != candidateById.end()) {
            missingSince_.erase(shown.id);
            AppNotification refreshed = *candidate->second;
            // Text and action are refreshed, but the date first shown stays, so a refresh doesn't
            // move the entry in the list.
            refreshed.date = shown.date;
            next.push_back(std::move(refreshed));
        } else if (shown.isRecordedState) {
            missingSince_.erase(shown.id);
            continue;
        } else if (busy_.contains(shown.subject)) {
            // Being busy clears the missing time, so the full delay starts again once the subject
            // is no longer busy.
            missingSince_.erase(shown.id);
            next.push_back(shown);
        } else {
            auto missing = missingSince_.find(shown.id);
            TimePoint since = missing != missingSince_.end() ? missing->second : now;
            // With a delay of 5 seconds, an entry found missing at second 10 is still kept at 14
            // and goes at 15.
            if (now - since >= disappearAfter_) {
                missingSince_.erase(shown.id);
                continue;
            }
            missingSince_[shown.id] = since;
            next.push_back(shown);
        }
        // The branches that drop an entry have already continued, so the last element is the one
        // just kept.
        keptIds.insert(next.back().id);
    }

    // A candidate that vanishes before it was shown loses its waiting time and starts from zero if
    // it returns.
    std::erase_if(pending_, [&](const auto& entry) {
        return !candidateById.contains(entry.first) || keptIds.contains(entry.first);
    });

    for (const AppNotification& candidate : candidates) {
        if (keptIds.contains(candidate.id))
            continue;
        auto waiting = pending_.find(candidate.id);
        TimePoint since = waiting != pending_.end() ? waiting->second.since : now;
        // A busy subject holds the candidate back but doesn't stop its clock, so it can show at
        // the first update after the work ends.
        if (candidate.isRecordedState ||
            (!busy_.contains(candidate.subject) && now - since >= appearAfter_)) {
            pending_.erase(candidate.id);
            next.push_back(candidate);
        } else {
            pending_[candidate.id] = Pending{since, candidate.subject};
        }
    }

    std::stable_sort(next.begin(), next.end(),
                     [](const AppNotification& a, const AppNotification& b) { return a.date > b.date; });
    // Waiting times may have changed even when the list has not, so nextDeadline can differ after
    // a false result.
    if (next == settled_)
        return false;
    settled_ = std::move(next);
    return true;
}

void NotificationSettler::forget(const std::string& id) {
    std::erase_if(settled_, [&](const AppNotification& entry) { return entry.id == id; });
    missingSince_.erase(id);
    pending_.erase(id);
}

void NotificationSettler::forgetErrors() {
    // The ids are copied first because forget erases from settled_, which would break a loop over
    // it.
    std::vector<std::string> ids;
    for (const AppNotification& entry : settled_) {
        if (entry.isDismissible())
            ids.push_back(entry.id);
    }
    for (const std::string& id : ids)
        forget(id);
}

std::optional<NotificationSettler::TimePoint> NotificationSettler::nextDeadline() const {
    std::optional<TimePoint> earliest;
    auto consider = [&](TimePoint deadline) {
        if (!earliest || deadline < *earliest)
            earliest = deadline;
    };
    for (const auto& [id, waiting] : pending_) {
        if (!busy_.contains(waiting.subject)) {
            consider(waiting.since + std::chrono::duration_cast<TimePoint::duration>(appearAfter_));
        }
    }
    // No busy check is needed here: update clears the missing times of entries whose subject is
    // busy.
    for (const auto& [id, since] : missingSince_) {
        consider(since + std::chrono::duration_cast<TimePoint::duration>(disappearAfter_));
    }
    return earliest;
}

} // namespace corvane
