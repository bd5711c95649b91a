#include "core/storage/CacheEvictor.h"

#include "core/storage/ActivityEventRepository.h"
#include "core/storage/DatabaseError.h"
#include "core/storage/MessageRepository.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;

bool CacheEvictor::removeCopy(const MessageRecord& message) const {
    const fs::path copy = storagePaths.rawMessageURL(message.accountId, message.messageId);
    std::error_code error;
    fs::remove(copy, error);
    if (error && fs::exists(fs::symlink_status(copy))) {
        return false;
    }
    try {
        dbPool->write([&](DatabaseConnection& db) {
            MessageRepository::markRawEvicted(db, message.accountId, message.messageId);
        });
    } catch (const DatabaseError&) {
        // The file is gone; the next run finds no file and clears the mark then.
    }
    return true;
}

void CacheEvictor::removeDownloadedCopies() const {
    const auto cached = MessageRepository(dbPool).cachedMessages();
    std::int64_t removed = 0;
    for (const MessageRecord& message : cached) {
        removed += removeCopy(message) ? 1 : 0;
    }
    ActivityEventRepository(dbPool).record("cache", "Removed downloaded message copies",
                                           std::to_string(removed), clock_->now());
}

void CacheEvictor::removeDownloadedCopies(const MappingRecord& mapping) const {
    const auto now = clock_->now();
    const auto selected = dbPool->read(
        [&](DatabaseConnection& db) { return MessageRepository::matchingMessages(db, mapping, now); });
    for (const MessageRecord& message : selected) {
        if (message.rawCached) {
            removeCopy(message);
        }
    }
    ActivityEventRepository(dbPool).record("cache", "Removed mapping downloads", mapping.displayName,
                                           clock_->now());
}

std::int64_t CacheEvictor::downloadedSize() const {
    std::int64_t total = 0;
    for (const MessageRecord& message : MessageRepository(dbPool).cachedMessages()) {
        std::error_code error;
        const auto size =
            fs::file_size(storagePaths.rawMessageURL(message.accountId, message.messageId), error);
        if (!error) {
            total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

} // namespace corvane
