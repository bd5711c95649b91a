#include "core/sync/GmailSyncEngine.h"

#include "core/base/CancellationError.h"
#include "core/gmail/GmailAPIError.h"
#include "core/gmail/GmailMessageRecords.h"
#include "core/model/AccountSyncError.h"
#include "core/model/MappingRule.h"
#include "core/platform/BoundedWork.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/ActivityEventRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/sync/AccountWorkLocks.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>
#include <vector>

namespace corvane {
namespace {

std::int64_t seconds(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

bool isHistoryExpiry(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GmailAPIError& e) {
        return e.kind() == GmailAPIError::Kind::historyTooOld;
    } catch (const GmailServiceError& e) {
        return e.kind() == GmailServiceError::Kind::historyTooOld;
    } catch (...) {
        return false;
    }
}

// Every message of the account without a label row whose thread has no labelled message either.
constexpr std::string_view deleteOrphanedMessages =
    "DELETE FROM messages WHERE account_id = ?1 "
    "AND NOT EXISTS (SELECT 1 FROM message_labels l WHERE l.account_id = messages.account_id "
    "AND l.message_id = messages.message_id) "
    "AND thread_id NOT IN (SELECT m.thread_id FROM messages m JOIN message_labels l "
    "ON l.account_id = m.account_id AND l.message_id = m.message_id WHERE m.account_id = ?1)";

} // namespace

GmailSyncEngine::GmailSyncEngine(std::shared_ptr<DatabasePool> dbPool, std::shared_ptr<GmailService> gmail)
    : dbPool_(std::move(dbPool)), gmail_(std::move(gmail)) {}

void GmailSyncEngine::applyHistory(const AccountRecord& account, TimePoint now, std::stop_token stop) const {
    const auto accountLock = AccountWorkLocks::lock(dbPool_->path(), account.id);
    if (!account.lastHistoryId) {
        fullAccountSync(account, now, {}, stop);
        return;
    }

    GmailHistoryDelta delta;
    try {
        delta = gmail_->history(account.id, *account.lastHistoryId, stop);
    } catch (...) {
        const auto error = std::current_exception();
        if (!isHistoryExpiry(error)) {
            throw;
        }
        AccountRepository(dbPool_).updateHistoryCursor(account.id, std::nullopt, account.updatedAt);
        ActivityEventRepository(dbPool_).record("sync", "History cursor expired; ran full resync",
                                                account.email, now);
        AccountRecord withoutCursor = account;
        withoutCursor.lastHistoryId.reset();
        fullAccountSync(withoutCursor, now, {}, stop);
        return;
    }

    dbPool_->write([&](DatabaseConnection& db) {
        for (const std::string& messageId : delta.removedMessageIds) {
            db.execute("DELETE FROM messages WHERE account_id = ? AND message_id = ?",
                       {account.id, messageId});
        }
    });
    // A conversation that enters a Smart Folder through the delta is stored whole, as a listing
    // would store it; its other messages never changed, so the delta does not bring them.
    const std::vector<std::string> entering = threadsEnteringSmartFolders(account.id, delta.added, stop);
    fetchThreads(account.id, entering, {}, stop);
    const std::unordered_set<std::string> fetched(entering.begin(), entering.end());
    for (const GmailMessageMetadata& message : delta.added) {
        if (!fetched.contains(message.threadId)) {
            storeMessage(account.id, message);
        }
    }
    throwIfCancelled(stop);
    AccountRepository(dbPool_).updateHistoryCursor(account.id, delta.historyId, seconds(now));
    ActivityEventRepository(dbPool_).record("sync", "Applied history", delta.historyId, now);
}

void GmailSyncEngine::initialSync(const AccountRecord& account, TimePoint now, const Progress& progress,
                                  std::stop_token stop) const {
    const auto accountLock = AccountWorkLocks::lock(dbPool_->path(), account.id);
    fullAccountSync(account, now, progress, stop);
}

void GmailSyncEngine::fullAccountSync(const AccountRecord& account, TimePoint now, const Progress& progress,
                                      std::stop_token stop) const {
    // Taken before listing, so changes made meanwhile come again with the next history sync.
    const std::optional<std::string> historyId = gmail_->profileHistoryId(account.id, stop);
    std::unordered_set<std::string> fetchedIds;
    for (const MappingRecord& mapping : MappingRepository(dbPool_).fetchAll()) {
        const auto accounts = mapping.accountIds();
        if (std::find(accounts.begin(), accounts.end(), account.id) == accounts.end()) {
            continue;
        }
        listMapping(mapping, account.id, progress, stop, &fetchedIds);
        if (accounts.size() == 1) {
            markSynced(mapping, now);
        }
    }
    throwIfCancelled(stop);
    // Every listing of the account is complete, so what none of them fetched is not what a fresh
    // sync would store: a message deleted in Gmail while no history reached us, or one whose
    // conversation no Smart Folder follows any more. It goes, so the tree matches a fresh sync.
    dbPool_->write([&](DatabaseConnection& db) {
        std::vector<std::string> stale;
        db.forEachRow("SELECT message_id FROM messages WHERE account_id = ?", {account.id},
                      [&](const DatabaseRow& row) {
                          std::string id = row.text("message_id");
                          if (!fetchedIds.contains(id)) {
                              stale.push_back(std::move(id));
                          }
                      });
        for (const std::string& messageId : stale) {
            db.execute("DELETE FROM messages WHERE account_id = ? AND message_id = ?",
                       {account.id, messageId});
        }
    });
    AccountRepository(dbPool_).updateHistoryCursor(account.id, historyId, seconds(now));
    ActivityEventRepository(dbPool_).record("sync", "Full account sync", account.email, now);
}

void GmailSyncEngine::sync(const MappingRecord& mapping, const std::string& accountId,
                           const Progress& progress, std::stop_token stop) const {
    const auto accountLock = AccountWorkLocks::lock(dbPool_->path(), accountId);
    listMapping(mapping, accountId, progress, stop);
}

void GmailSyncEngine::sync(const MappingRecord& mapping, TimePoint now, const Progress& progress,
                           std::stop_token stop) const {
    syncMappingAcrossAccounts(mapping, now, progress, stop);
}

void GmailSyncEngine::syncAllMappings(TimePoint now, std::stop_token stop) const {
    const auto mappings = MappingRepository(dbPool_).fetchAll();
    for (const MappingRecord& mapping : mappings) {
        syncMappingAcrossAccounts(mapping, now, {}, stop);
    }
    ActivityEventRepository(dbPool_).record("sync", "Synced mappings", std::to_string(mappings.size()), now);
}

void GmailSyncEngine::syncMappingAcrossAccounts(const MappingRecord& mapping, TimePoint now,
                                                const Progress& progress, std::stop_token stop) const {
    std::optional<AccountSyncError> firstFailure;
    for (const std::string& accountId : mapping.accountIds()) {
        try {
            sync(mapping, accountId, progress, stop);
        } catch (...) {
            if (stop.stop_requested()) {
                throw;
            }
            if (!firstFailure) {
                firstFailure.emplace(accountId, std::current_exception());
            }
        }
    }
    if (firstFailure) {
        throw *firstFailure;
    }
    throwIfCancelled(stop);
    markSynced(mapping, now);
}

void GmailSyncEngine::listMapping(const MappingRecord& mapping, const std::string& accountId,
                                  const Progress& progress, std::stop_token stop,
                                  std::unordered_set<std::string>* fetchedIds) const {
    std::map<std::string, std::set<std::string>> listedIds;
    std::unordered_set<std::string> seenThreads;
    std::vector<std::string> threadIds;

    for (const std::string& labelId : MappingRule::labelIds(mapping, accountId)) {
        // A label listed without error is reconciled even when it came back empty, so the
        // messages of an emptied label leave the Smart Folder.
        auto& listed = listedIds[labelId];
        std::optional<std::string> pageToken;
        do {
            GmailMessageListPage page = gmail_->messages(accountId, labelId, pageToken, stop);
            for (GmailMessageListEntry& entry : page.messages) {
                listed.insert(entry.id);
                if (seenThreads.insert(entry.threadId).second) {
                    threadIds.push_back(std::move(entry.threadId));
                }
            }
            pageToken = std::move(page.nextPageToken);
        } while (pageToken);
    }

    fetchThreads(accountId, threadIds, progress, stop, fetchedIds);

    // Only a listing that saw every thread may say what a label no longer holds.
    throwIfCancelled(stop);
    for (const auto& [labelId, listed] : listedIds) {
        dbPool_->write([&](DatabaseConnection& db) {
            for (const std::string& stored : MessageRepository::messageIds(db, accountId, labelId)) {
                if (!listed.contains(stored)) {
                    db.execute(
                        "DELETE FROM message_labels WHERE account_id = ? AND message_id = ? AND label_id = ?",
                        {accountId, stored, labelId});
                }
            }
            db.execute(deleteOrphanedMessages, {accountId});
        });
    }
}

void GmailSyncEngine::fetchThreads(const std::string& accountId, const std::vector<std::string>& threadIds,
                                   const Progress& progress, std::stop_token stop,
                                   std::unordered_set<std::string>* fetchedIds) const {
    std::size_t done = 0;
    runBounded<std::vector<GmailMessageMetadata>>(
        threadIds.size(), threadFetchConcurrency, stop,
        [&](std::size_t index, std::stop_token fetchStop) {
            return gmail_->thread(accountId, threadIds[index], fetchStop);
        },
        [&](std::size_t, std::vector<GmailMessageMetadata>&& messages) {
            // One transaction for the whole conversation: a stored rule-labelled message then
            // always means its conversation is stored whole, even after a crash in between.
            dbPool_->write([&](DatabaseConnection& db) {
                for (const GmailMessageMetadata& message : messages) {
                    MessageRepository::upsert(db, messageRecord(accountId, message),
                                              messageLabelRecords(accountId, message));
                }
            });
            done += messages.size();
            if (fetchedIds) {
                for (const GmailMessageMetadata& message : messages) {
                    fetchedIds->insert(message.id);
                }
            }
            if (progress) {
                progress(done, threadIds.size());
            }
        });
}

std::vector<std::string>
GmailSyncEngine::threadsEnteringSmartFolders(const std::string& accountId,
                                             const std::vector<GmailMessageMetadata>& added,
                                             std::stop_token stop) const {
    std::set<std::string> ruleLabels;
    for (const MappingRecord& mapping : MappingRepository(dbPool_).fetchAll()) {
        for (std::string& labelId : MappingRule::labelIds(mapping, accountId)) {
            ruleLabels.insert(std::move(labelId));
        }
    }
    std::vector<std::string> candidates;
    std::unordered_set<std::string> seen;
    for (const GmailMessageMetadata& message : added) {
        const bool carriesRuleLabel =
            std::any_of(message.labelIds.begin(), message.labelIds.end(),
                        [&](const std::string& label) { return ruleLabels.contains(label); });
        if (carriesRuleLabel && seen.insert(message.threadId).second) {
            candidates.push_back(message.threadId);
        }
    }
    if (candidates.empty()) {
        return candidates;
    }
    // A thread already carrying a rule label was stored whole when it first did (a fetched
    // conversation is stored in one transaction), and the history feed has reported each of its
    // changes since.
    return dbPool_->read([&](DatabaseConnection& db) {
        std::vector<std::string> entering;
        for (const std::string& threadId : candidates) {
            throwIfCancelled(stop);
            const std::set<std::string> labels = MessageRepository::threadLabelIds(db, accountId, threadId);
            const bool selected = std::any_of(labels.begin(), labels.end(), [&](const std::string& label) {
                return ruleLabels.contains(label);
            });
            if (!selected) {
                entering.push_back(threadId);
            }
        }
        return entering;
    });
}

void GmailSyncEngine::markSynced(const MappingRecord& mapping, TimePoint now) const {
    // Only the sync state: a listing can take hours, and the record read at its start must not
    // overwrite edits made meanwhile, nor bring back a Smart Folder removed meanwhile. A rule
    // changed meanwhile was not what this listing listed: the full sync its save asked for is
    // still to come, so the Smart Folder keeps the status that says so.
    dbPool_->write([&](DatabaseConnection& db) {
        db.execute(
            "UPDATE mappings SET status = ?, last_sync_at = ? WHERE id = ? AND rule_json = ?",
            {std::string(toString(MappingStatus::active)), seconds(now), mapping.id, mapping.ruleJSON});
    });
}

void GmailSyncEngine::storeMessage(const std::string& accountId, const GmailMessageMetadata& message) const {
    MessageRepository(dbPool_).upsert(messageRecord(accountId, message),
                                      messageLabelRecords(accountId, message));
}

} // namespace corvane
