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
        colors.emplace(id, accountColor(state.accounts().accountEmail(id)));
    }
    return colors;
}

} // namespace corvane
