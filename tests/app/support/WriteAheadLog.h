#pragma once

#include "core/storage/DatabasePool.h"
#include "core/storage/StoragePaths.h"

#include <memory>

namespace corvane::testing {

// Runs the event loop until the database's write-ahead log is checkpointed and emptied, so that
// the next write needs new room on the disk; false after the usual wait. A reader still in its
// transaction keeps the log from being emptied meanwhile.
bool emptyWriteAheadLog(const std::shared_ptr<DatabasePool>& pool, const StoragePaths& paths);

} // namespace corvane::testing
