#pragma once

#include "app/ui/kit/Colors.h"
#include "core/model/Records.h"

#include <QColor>
#include <QPalette>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class LaunchStatus;

// The colour of each account a Smart Folder's rule names; empty unless it names two or more.
std::map<std::string, QColor> accountColors(const MappingRecord& mapping, const LaunchStatus& state);

// When the Smart Folder was last brought up to date, from its own sync, its accounts' syncs
// (all of them needed) and, with one account connected, the last sync of all.
std::optional<std::chrono::system_clock::time_point> lastSyncDate(const MappingRecord& mapping,
                                                                  const LaunchStatus& state);

} // namespace corvane
