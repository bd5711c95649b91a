/*
 * Fills the stores with a demo account and with Smart Folders for its labels. installFakeAccount()
 * saves the token, the account row and the labels, then logs the event; createMapping() adds one
 * folder for one label and refuses a second for the same label. Both take the time as a parameter,
 * so a single value dates the rows and the activity entry.
 */
#include "core/services/FakeDevelopmentSeeder.h"

#include "core/gmail/FakeGmailService.h"
#include "core/model/MappingRule.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/ActivityEventRepository.h"
#include "core/storage/LabelRepository.h"
#include "core/storage/MappingRepository.h"

namespace corvane {

MappingError::MappingError(Kind kind, std::string labelId)
    : CorvaneError("A Smart Folder for the label " + labelId + " exists already."), kind_(kind),
      labelId_(std::move(labelId)) {}

MappingError MappingError::duplicateMapping(const std::string& labelId) {
    return {Kind::duplicateMapping, labelId};
}

FakeDevelopmentSeeder::FakeDevelopmentSeeder(std::shared_ptr<DatabasePool> pool,
                                             std::shared_ptr<TokenStore> tokens,
                                             std::shared_ptr<GmailService> service)
    : dbPool(std::move(pool)), tokenStore(std::move(tokens)), gmail(std::move(service)) {}

void FakeDevelopmentSeeder::installFakeAccount(std::chrono::system_clock::time_point now) const {
    const std::string accountId(FakeGmailService::accountId);
    // Saved under the same reference that the account row carries below, which is how the row
    // leads to its token.
    tokenStore->save(std::string(placeholderToken), std::string(FakeGmailService::tokenReference));

    const std::int64_t seconds = wholeSeconds(now);
    AccountRecord account{accountId,
                          accountId,
                          std::string(FakeGmailService::tokenReference),
                          std::string(initialHistoryId),
                          seconds,
                          seconds,
                          std::nullopt};
    AccountRepository(dbPool).upsert(account);

    // Labels are requested from the service rather than listed here, so the stored ones match what
    // it reports.
    std::vector<LabelRecord> labels = gmail->labels(accountId);
    LabelRepository(dbPool).replaceLabels(labels, accountId);

    ActivityEventRepository(dbPool).record("auth", "Installed fake Gmail account", account.email, now);
}

MappingRecord FakeDevelopmentSeeder::createMapping(const std::string& labelId, const std::string& displayName,
                                                   const std::optional<std::string>& linkedPath,
                                                   std::chrono::system_clock::time_point now) const {
    const std::string accountId(FakeGmailService::accountId);
    // Computed from the account and label alone; displayName takes no part, so a second folder for
    // one label throws even under another name.
    const std::string id = MappingIdentity::stableId(accountId, labelId);
    MappingRepository mappings(dbPool);
    // Must come before the upsert, which would otherwise overwrite the existing folder instead of
    // reporting it.
    if (mappings.fetch(id)) {
        throw MappingError::duplicateMapping(labelId);
    }

    MappingRecord mapping;
    mapping.id = id;
    // The rule is a single label token, with no operators, brackets or time range.
    mapping.ruleJSON = MappingRule::encoded({MappingRuleToken::label(labelId, accountId)});
    mapping.displayName = displayName;
    mapping.providerItemId = MappingIdentity::legacyProviderItemId(id);
    mapping.linkedPath = linkedPath;
    mapping.layout = "emlFilesOnly";
    mapping.materializationPolicy = "onOpen";
    mapping.keepDownloaded = false;
    mapping.status = "active";
    mapping.attachmentsMode = "metadataOnly";
    mapping.attachmentTypes = "";
    mapping.messageFormat = "markdown";
    mapping.createdAt = wholeSeconds(now);
    mappings.upsert(mapping);

    // Logged after the upsert, so a refused duplicate leaves no "Created mapping" entry.
    ActivityEventRepository(dbPool).record("mapping", "Created mapping", displayName, now);
    return mapping;
}

} // namespace corvane
