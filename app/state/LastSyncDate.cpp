/*
 * Collects up to three candidate dates and returns the latest, or none if there are no candidates.
 */
#include "app/state/LastSyncDate.h"

#include "app/state/LaunchStatus.h"

#include <algorithm>
#include <vector>

namespace corvane {

std::optional<std::chrono::system_clock::time_point> lastSyncDate(const MappingRecord& mapping,
                                                                  const LaunchStatus& launchStatus) {
    using TimePoint = std::chrono::system_clock::time_point;
    std::vector<TimePoint> dates;
    if (mapping.lastSyncAt) {
        dates.push_back(TimePoint(std::chrono::seconds(*mapping.lastSyncAt)));
    }
    const std::vector<std::string> accountIds = mapping.accountIds();
    std::optional<TimePoint> earliestOfAccounts;
    // A rule naming no accounts starts as false and so adds no date from them. One account without
    // a date ends the loop and discards the earliest found so far.
    bool everyAccountHasDate = !accountIds.empty();
    for (const std::string& accountId : accountIds) {
        const auto found = launchStatus.syncStatus().lastSyncByAccount().find(accountId);
        if (found == launchStatus.syncStatus().lastSyncByAccount().end()) {
            everyAccountHasDate = false;
            break;
        }
        earliestOfAccounts =
            earliestOfAccounts ? std::min(*earliestOfAccounts, found->second) : found->second;
    }
    // The earliest is used because the accounts are only all covered up to that time. With
    // accounts at 10:00 and 12:00 this adds 10:00, and a date of 11:00 on the Smart Folder itself
    // then wins.
    if (everyAccountHasDate && earliestOfAccounts) {
        dates.push_back(*earliestOfAccounts);
    }
    if (launchStatus.accounts().accounts().size() == 1 && launchStatus.syncStatus().lastSyncAt()) {
        dates.push_back(*launchStatus.syncStatus().lastSyncAt());
    }
    if (dates.empty()) {
        return std::nullopt;
    }
    return *std::max_element(dates.begin(), dates.end());
}

} // namespace corvane
