#pragma once

#include "core/model/Records.h"
#include "core/platform/Clock.h"
#include "core/storage/DatabasePool.h"
#include "core/storage/StoragePaths.h"

#include <cstdint>
#include <memory>

namespace corvane {

// Removes downloaded raw copies of messages ("raw.eml" under blobs) and sums their size.
// Which messages have a copy is known only from their raw_cached mark; the folders are never
// listed.
class CacheEvictor {
public:
    CacheEvictor(std::shared_ptr<DatabasePool> pool, StoragePaths paths, Clock& clock = SystemClock::shared())
        : dbPool(std::move(pool)), storagePaths(std::move(paths)), clock_(&clock) {}

    std::shared_ptr<DatabasePool> dbPool;
    StoragePaths storagePaths;

    // Every downloaded copy, kept or not; records "Removed downloaded message copies" with the
    // number removed.
    void removeDownloadedCopies() const;
    // The copies of the Smart Folder's messages; records "Removed mapping downloads".
    void removeDownloadedCopies(const MappingRecord& mapping) const;
    // Bytes taken by the downloaded copies; a missing file counts 0.
    std::int64_t downloadedSize() const;

private:
    // True when the copy is gone (removed now or already missing) and its mark cleared.
    bool removeCopy(const MessageRecord& message) const;

    Clock* clock_;
};

} // namespace corvane
