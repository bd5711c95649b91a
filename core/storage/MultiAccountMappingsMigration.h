#pragma once

#include "core/storage/DatabaseConnection.h"

#include <chrono>

namespace corvane::MultiAccountMappingsMigration {

// Turns every Smart Folder's account and label into rule tokens of that account, merges Smart
// Folders that write into the same folder (the oldest survives, rules joined by OR), clears the
// folder of a younger Smart Folder nested inside or around an older one's, and rebuilds
// `mappings` without `account_id` and `label_id`. Runs inside the migration's transaction with
// foreign keys off; `now` dates the activity rows it writes.
void migrate(DatabaseConnection& db, std::chrono::system_clock::time_point now);

} // namespace corvane::MultiAccountMappingsMigration
