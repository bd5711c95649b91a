#include "app/ui/sidebar/ViewKit.h"

#include "app/state/LaunchStatus.h"

#include <QString>

#include <algorithm>
#include <charconv>

namespace corvane {

std::map<std::string, QColor> accountColors(const MappingRecord& mapping, const LaunchStatus& state) {
    const std::vector<std::string> ids = mapping.accountIds();
    std::map<std::string, QColor> colors;
    if (ids.size() < 2) {
        return colors;
    }
    for (const std::string& id : ids) {
        colors.emplace(id, accountColor(state.accountEmail(id)));
    }
    return colors;
}

std::optional<std::chrono::system_clock::time_point> lastSyncDate(const MappingRecord& mapping,
                                                                  const LaunchStatus& state) {
    using TimePoint = std::chrono::system_clock::time_point;
    std::optional<TimePoint> latest;
    const auto consider = [&latest](TimePoint candidate) {
        if (!latest || candidate > *latest) {
            latest = candidate;
        }
    };
    if (mapping.lastSyncAt) {
        consider(TimePoint(std::chrono::seconds(*mapping.lastSyncAt)));
    }
    const std::vector<std::string> ids = mapping.accountIds();
    if (!ids.empty()) {
        std::optional<TimePoint> earliest;
        bool everyAccountSynced = true;
        for (const std::string& id : ids) {
            const auto found = state.lastSyncByAccount().find(id);
            if (found == state.lastSyncByAccount().end()) {
                everyAccountSynced = false;
                break;
            }
            if (!earliest || found->second < *earliest) {
                earliest = found->second;
            }
        }
        if (everyAccountSynced && earliest) {
            consider(*earliest);
        }
    }
    if (state.accounts().size() == 1 && state.lastSyncAt()) {
        consider(*state.lastSyncAt());
    }
    return latest;
}

} // namespace corvane
