#pragma once

#include "core/platform/Clock.h"
#include "core/storage/DatabaseMigrator.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

namespace DatabaseFactory {

// The eighteen migrations of `metadata.sqlite`, in order, and the indexes created at every open.
// `clock` dates the rows that migrations seed (the summary preset, the activity of the Smart
// Folder merge).
DatabaseMigrator makeMigrator(Clock& clock = SystemClock::shared());

// An optional sign, then one or more ASCII digits and nothing else, within 64 bits.
std::optional<std::int64_t> parseWholeNumber(std::string_view text);

} // namespace DatabaseFactory

} // namespace corvane
