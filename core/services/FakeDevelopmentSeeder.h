#pragma once

#include "core/auth/TokenStore.h"
#include "core/base/LoggableError.h"
#include "core/gmail/GmailService.h"
#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

// Creating a Smart Folder that already exists.
class MappingError : public CorvaneError {
public:
    enum class Kind { duplicateMapping };

    static MappingError duplicateMapping(const std::string& labelId);

    Kind kind() const { return kind_; }
    const std::string& labelId() const { return labelId_; }
    bool operator==(const MappingError& other) const {
        return kind_ == other.kind_ && labelId_ == other.labelId_;
    }

private:
    MappingError(Kind kind, std::string labelId);

    Kind kind_;
    std::string labelId_;
};

// Puts the built-in demo account into the stores for development set-ups: a placeholder token,
// the account row, its labels as the Gmail service reports them and an activity event; and
// creates Smart Folders over its labels. Nothing goes to Google. Keeps nothing between calls.
class FakeDevelopmentSeeder {
public:
    static constexpr std::string_view placeholderToken = "demo-renewal-value";
    static constexpr std::string_view initialHistoryId = "fake-history-1";

    FakeDevelopmentSeeder(std::shared_ptr<DatabasePool> dbPool, std::shared_ptr<TokenStore> tokenStore,
                          std::shared_ptr<GmailService> gmail);

    // Each step is its own write and runs only after the previous one succeeded; a failure
    // leaves what the earlier steps stored. Safe to run again: the same rows are updated.
    void installFakeAccount(std::chrono::system_clock::time_point now) const;

    // A Smart Folder over one label of the demo account; throws MappingError::duplicateMapping
    // when one exists for that label already. Returns the record as stored.
    MappingRecord createMapping(const std::string& labelId, const std::string& displayName,
                                const std::optional<std::string>& linkedPath,
                                std::chrono::system_clock::time_point now) const;

    std::shared_ptr<DatabasePool> dbPool;
    std::shared_ptr<TokenStore> tokenStore;
    std::shared_ptr<GmailService> gmail;
};

} // namespace corvane
