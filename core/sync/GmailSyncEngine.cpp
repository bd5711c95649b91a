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
#include <set>
#include <unordered_map>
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

// The status of a Smart Folder whose listing failed for a reason of its own rather than the
// account's: its label is gone, or Gmail refused one of its requests (a page token, say).
std::optional<MappingStatus> ownFailureStatus(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GmailAPIError& e) {
        if (e.kind() == GmailAPIError::Kind::labelNotFound) {
            return MappingStatus::brokenLabel;
        }
        if (e.kind() == GmailAPIError::Kind::server && e.status() >= 400 && e.status() < 500) {
            return MappingStatus::broken;
        }
    } catch (...) {
    }
    return std::nullopt;
}

bool isLabelGone(const std::exception_ptr& error) {
    return ownFailureStatus(error) == MappingStatus::brokenLabel;
}

bool carriesAny(const GmailMessageMetadata& message, const std::set<std::string>& labels) {
    return std::any_of(message.labelIds.begin(), message.labelIds.end(),
                       [&](const std::string& label) { return labels.contains(label); });
}

// The message, or none when Gmail no longer has it.
std::optional<GmailMessageMetadata> lookUp(GmailService& gmail, const std::string& accountId,
                                           const std::string& messageId, std::stop_token stop) {
    try {
        return gmail.metadata(accountId, messageId, stop);
    } catch (const GmailAPIError& e) {
        if (e.kind() != GmailAPIError::Kind::messageNotFound) {
            throw;
        }
    } catch (const GmailServiceError& e) {
        if (e.kind() != GmailServiceError::Kind::missingMessage) {
            throw;
        }
    }
    return std::nullopt;
}

constexpr std::string_view deleteMessage = "DELETE FROM messages WHERE account_id = ? AND message_id = ?";
constexpr std::string_view followedThreadIds =
    "SELECT DISTINCT m.thread_id FROM message_labels l JOIN messages m "
    "ON m.account_id = l.account_id AND m.message_id = l.message_id "
    "WHERE l.account_id = ? AND l.label_id = ?";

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
            db.execute(deleteMessage, {account.id, messageId});
        }
    });
    // A conversation that enters a Smart Folder through the delta is stored whole, as a listing
    // would store it; its other messages never changed, so the delta does not bring them.
    const std::vector<std::string> entering = threadsEnteringSmartFolders(account.id, delta.added, stop);
    fetchThreads(account.id, entering, {}, stop);
    storeChanges(account.id, delta.added, {entering.begin(), entering.end()}, stop);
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
    Listed listed;
    std::set<std::string> followed;
    std::set<std::string> unlisted; // the labels of the Smart Folders whose listing failed
    for (const MappingRecord& mapping : MappingRepository(dbPool_).fetchAll()) {
        const auto accounts = mapping.accountIds();
        if (std::find(accounts.begin(), accounts.end(), account.id) == accounts.end()) {
            continue;
        }
        const std::vector<std::string> labels = MappingRule::labelIds(mapping, account.id);
        followed.insert(labels.begin(), labels.end());
        try {
            listMapping(mapping, account.id, progress, stop, listed);
        } catch (...) {
            const std::optional<MappingStatus> status = ownFailureStatus(std::current_exception());
            if (!status || stop.stop_requested()) {
                throw;
            }
            markStatus(mapping, *status);
            unlisted.insert(labels.begin(), labels.end());
            continue;
        }
        if (accounts.size() == 1) {
            markSynced(mapping, now);
        }
    }
    throwIfCancelled(stop);
    // What the listings did not fetch, though stored or listed, is asked for again: a fresh sync
    // would not store a message Gmail deleted while no history reached us, nor one whose
    // conversation no Smart Folder follows any more, but a short listing is no proof of either.
    // A stored conversation that carries no followed label is in no Smart Folder and has no file:
    // it goes without asking, as a fresh sync would not store it, instead of costing a request for
    // each of the mailbox's messages outside every rule.
    std::vector<std::string> candidates;
    std::vector<std::string> outside;
    dbPool_->read([&](DatabaseConnection& db) {
        std::set<std::string> kept;
        for (const std::string& labelId : unlisted) {
            kept.merge(MessageRepository::messageIds(db, account.id, labelId));
        }
        std::unordered_set<std::string> followedThreads;
        for (const std::string& labelId : followed) {
            db.forEachRow(followedThreadIds, {account.id, labelId},
                          [&](const DatabaseRow& row) { followedThreads.insert(row.text("thread_id")); });
        }
        for (const std::string& id : listed.ids) {
            if (!listed.fetchedIds.contains(id) && !kept.contains(id)) {
                candidates.push_back(id);
            }
        }
        db.forEachRow("SELECT message_id, thread_id FROM messages WHERE account_id = ?", {account.id},
                      [&](const DatabaseRow& row) {
                          std::string id = row.text("message_id");
                          if (listed.ids.contains(id) || listed.fetchedIds.contains(id) ||
                              kept.contains(id)) {
                              return;
                          }
                          (followedThreads.contains(row.text("thread_id")) ? candidates : outside)
                              .push_back(std::move(id));
                      });
    });
    dbPool_->write([&](DatabaseConnection& db) {
        for (const std::string& id : outside) {
            db.execute(deleteMessage, {account.id, id});
        }
    });
    recheck(account.id, candidates, followed, listed, true, stop);
    AccountRepository(dbPool_).updateHistoryCursor(account.id, historyId, seconds(now));
    ActivityEventRepository(dbPool_).record("sync", "Full account sync", account.email, now);
}

void GmailSyncEngine::sync(const MappingRecord& mapping, const std::string& accountId,
                           const Progress& progress, std::stop_token stop) const {
    const auto accountLock = AccountWorkLocks::lock(dbPool_->path(), accountId);
    Listed listed;
    listMapping(mapping, accountId, progress, stop, listed);

    // Only a listing that saw every thread may say what a label no longer holds, and Gmail is
    // asked about each message it left out before that message loses the label.
    throwIfCancelled(stop);
    const std::vector<std::string> labels = MappingRule::labelIds(mapping, accountId);
    std::vector<std::string> candidates;
    dbPool_->read([&](DatabaseConnection& db) {
        std::unordered_set<std::string> unfetched(listed.ids.begin(), listed.ids.end());
        for (const std::string& labelId : labels) {
            for (std::string id : MessageRepository::messageIds(db, accountId, labelId)) {
                unfetched.insert(std::move(id));
            }
        }
        std::copy_if(unfetched.begin(), unfetched.end(), std::back_inserter(candidates),
                     [&](const std::string& id) { return !listed.fetchedIds.contains(id); });
    });
    recheck(accountId, candidates, {labels.begin(), labels.end()}, listed, false, stop);
    dbPool_->write([&](DatabaseConnection& db) { db.execute(deleteOrphanedMessages, {accountId}); });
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
    bool labelGone = false;
    for (const std::string& accountId : mapping.accountIds()) {
        try {
            sync(mapping, accountId, progress, stop);
        } catch (...) {
            if (stop.stop_requested()) {
                throw;
            }
            if (isLabelGone(std::current_exception())) {
                labelGone = true;
            } else if (!firstFailure) {
                firstFailure.emplace(accountId, std::current_exception());
            }
        }
    }
    if (firstFailure) {
        throw *firstFailure;
    }
    throwIfCancelled(stop);
    if (labelGone) {
        markStatus(mapping, MappingStatus::brokenLabel);
    } else {
        markSynced(mapping, now);
    }
}

void GmailSyncEngine::listMapping(const MappingRecord& mapping, const std::string& accountId,
                                  const Progress& progress, std::stop_token stop, Listed& listed) const {
    std::unordered_set<std::string> seenThreads;
    std::vector<std::string> threadIds;
    for (const std::string& labelId : MappingRule::labelIds(mapping, accountId)) {
        std::optional<std::string> pageToken;
        do {
            GmailMessageListPage page = gmail_->messages(accountId, labelId, pageToken, stop);
            for (GmailMessageListEntry& entry : page.messages) {
                listed.ids.insert(std::move(entry.id));
                if (seenThreads.insert(entry.threadId).second) {
                    threadIds.push_back(std::move(entry.threadId));
                }
            }
            pageToken = std::move(page.nextPageToken);
        } while (pageToken);
    }
    fetchThreads(accountId, threadIds, progress, stop, &listed);
}

void GmailSyncEngine::fetchThreads(const std::string& accountId, const std::vector<std::string>& threadIds,
                                   const Progress& progress, std::stop_token stop, Listed* listed) const {
    std::size_t done = 0;
    runBounded<std::vector<GmailMessageMetadata>>(
        threadIds.size(), threadFetchConcurrency, stop,
        [&](std::size_t index, std::stop_token fetchStop) {
            return gmail_->thread(accountId, threadIds[index], fetchStop);
        },
        [&](std::size_t index, std::vector<GmailMessageMetadata>&& messages) {
            // One transaction for the whole conversation: a stored rule-labelled message then
            // always means its conversation is stored whole, even after a crash in between.
            dbPool_->write([&](DatabaseConnection& db) {
                for (const GmailMessageMetadata& message : messages) {
                    MessageRepository::upsert(db, messageRecord(accountId, message),
                                              messageLabelRecords(accountId, message));
                }
            });
            done += messages.size();
            if (listed) {
                listed->fetchedThreads.insert(threadIds[index]);
                for (const GmailMessageMetadata& message : messages) {
                    listed->fetchedIds.insert(message.id);
                }
            }
            if (progress) {
                progress(done, threadIds.size());
            }
        });
}

void GmailSyncEngine::recheck(const std::string& accountId, const std::vector<std::string>& messageIds,
                              const std::set<std::string>& followed, Listed& listed, bool dropOutside,
                              std::stop_token stop) const {
    std::vector<std::optional<GmailMessageMetadata>> answers(messageIds.size());
    runBounded<std::optional<GmailMessageMetadata>>(
        messageIds.size(), threadFetchConcurrency, stop,
        [&](std::size_t index, std::stop_token fetchStop) {
            return lookUp(*gmail_, accountId, messageIds[index], fetchStop);
        },
        [&](std::size_t index, std::optional<GmailMessageMetadata>&& answer) {
            answers[index] = std::move(answer);
        });
    std::vector<std::string> threads;
    std::unordered_set<std::string> seen;
    for (const auto& answer : answers) {
        if (answer && carriesAny(*answer, followed) && !listed.fetchedThreads.contains(answer->threadId) &&
            seen.insert(answer->threadId).second) {
            threads.push_back(answer->threadId);
        }
    }
    fetchThreads(accountId, threads, {}, stop, &listed);
    throwIfCancelled(stop);
    dbPool_->write([&](DatabaseConnection& db) {
        for (std::size_t i = 0; i < messageIds.size(); ++i) {
            const auto& answer = answers[i];
            if (answer && listed.fetchedIds.contains(answer->id)) {
                continue; // stored with its conversation just now
            }
            if (!answer || (dropOutside && !listed.fetchedThreads.contains(answer->threadId))) {
                db.execute(deleteMessage, {accountId, messageIds[i]});
            } else {
                MessageRepository::upsert(db, messageRecord(accountId, *answer),
                                          messageLabelRecords(accountId, *answer));
            }
        }
    });
}

void GmailSyncEngine::storeChanges(const std::string& accountId,
                                   const std::vector<GmailMessageMetadata>& messages,
                                   const std::unordered_set<std::string>& storedThreads,
                                   std::stop_token stop) const {
    std::vector<std::vector<const GmailMessageMetadata*>> conversations;
    std::unordered_map<std::string, std::size_t> conversationOf;
    for (const GmailMessageMetadata& message : messages) {
        if (storedThreads.contains(message.threadId)) {
            continue;
        }
        const auto [at, added] = conversationOf.try_emplace(message.threadId, conversations.size());
        if (added) {
            conversations.emplace_back();
        }
        conversations[at->second].push_back(&message);
    }
    for (std::size_t next = 0; next < conversations.size();) {
        throwIfCancelled(stop);
        std::size_t end = next;
        for (std::size_t count = 0; end < conversations.size() && count < historyStoreBatchSize; ++end) {
            count += conversations[end].size();
        }
        dbPool_->write([&](DatabaseConnection& db) {
            for (std::size_t i = next; i < end; ++i) {
                for (const GmailMessageMetadata* message : conversations[i]) {
                    MessageRepository::upsert(db, messageRecord(accountId, *message),
                                              messageLabelRecords(accountId, *message));
                }
            }
        });
        next = end;
    }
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

void GmailSyncEngine::markStatus(const MappingRecord& mapping, MappingStatus status) const {
    dbPool_->write([&](DatabaseConnection& db) {
        db.execute("UPDATE mappings SET status = ? WHERE id = ?",
                   {std::string(toString(status)), mapping.id});
    });
}

} // namespace corvane
