#pragma once

#include "core/notify/LogMessage.h"
#include "core/notify/UnifiedLog.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The application's one log sink:
//   AppLog::write("storage: opened the database");
//   AppLog::write(LogMessage::of("sync: ", logMapping(mapping), " failed: ", logError(error)));
// The text's prefix before the first colon ("sync", "tree-sync", ...) is the journal category.
namespace corvane::AppLog {

inline constexpr std::string_view subsystem = "dev.marrowby.Corvane";
inline constexpr std::string_view defaultCategory = "app";

// Sends the redacted text (never the full one) to the system journal and appends it to
// debug.log. Any thread; never throws and never waits on more than one short file write.
void write(const LogMessage& message) noexcept;

// Where debug.log lives: called once the storage root exists (StoragePaths::ensureSharedStorageExists),
// or with no root when preparing it failed, which switches the file off. Lines written before
// the first call reach the file once it is known (the newest 256 of them).
void setStorageRoot(const std::optional<std::filesystem::path>& storageRoot) noexcept;

// Replaces the journal, for instance by an InMemoryUnifiedLog in tests; nullptr restores it.
void setUnifiedLog(std::shared_ptr<UnifiedLog> log) noexcept;

// The category a line with this redacted text is logged under.
std::string category(std::string_view redactedText);

} // namespace corvane::AppLog
