#pragma once

#include "core/gmail/GmailService.h"
#include "core/storage/DatabasePool.h"
#include "core/storage/StoragePaths.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>

namespace corvane {

// Where a message's raw RFC 2822 file is, downloading it into the storage root's `blobs`
// folder the first time it is needed.
class RawMessageMaterializer {
public:
    RawMessageMaterializer(std::shared_ptr<DatabasePool> dbPool, StoragePaths storagePaths,
                           GmailService& gmail)
        : dbPool_(std::move(dbPool)), storagePaths_(std::move(storagePaths)), gmail_(&gmail) {}

    // The cache file, which exists when this returns; marks the message as cached and opened now.
    std::filesystem::path materialize(const std::string& accountId, const std::string& messageId,
                                      std::chrono::system_clock::time_point now,
                                      std::stop_token stop = {}) const;

    // Gmail's raw form decoded: base64url, padding optional, nothing else allowed.
    static std::string decodeRaw(std::string_view raw);

private:
    std::shared_ptr<DatabasePool> dbPool_;
    StoragePaths storagePaths_;
    GmailService* gmail_;
};

} // namespace corvane
