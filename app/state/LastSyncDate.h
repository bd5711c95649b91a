#pragma once

#include "core/model/Records.h"

#include <chrono>
#include <optional>

namespace corvane {

class LaunchStatus;

// When a Smart Folder was last synced, as its views show it: the latest of its own date, the
// earliest date of the accounts its rule names (only when each has one) and, with exactly one
// account connected, the state's last sync. None when none of these is known.
std::optional<std::chrono::system_clock::time_point> lastSyncDate(const MappingRecord& mapping,
                                                                  const LaunchStatus& launchStatus);

} // namespace corvane
