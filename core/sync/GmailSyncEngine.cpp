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

// A Smart Folder's listing failed for a reason of its own rather than the account's: Gmail
// answered that a label it follows is not there, or refused one of its requests (a page token,
// say).
bool isOwnFailure(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GmailAPIError& e) {
        return e.kind() == GmailAPIError::Kind::labelNotFound ||
               (e.kind() == GmailAPIError::Kind::server && e.status() >= 400 && e.status() < 500);
    } catch (...) {
    }
    return false;
}

// A listing's "label not found" is one answer, a page's 404 among them; only the label list says
// the label is gone.
bool isLabelNotFound(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const GmailAPIError& e) {
        return e.kind() == GmailAPIError::Kind::labelNotFound;
    } catch (...) {
    }
    return false;
}

bool followsLabelOutside(const std::vector<std::string>& labels, const std::set<std::string>& existing) {
    return std::any_of(labels.begin(), labels.end(),
                       [&](const std::string& label) { return !existing.contains(label); });
}

bool carriesAny(const GmailMessageMetadata& message, const std::set<std::string>& labels) {
    return std::any_of(message.labelIds.begin(), message.labelIds.end(),
                       [&](const std::string& label) { return labels.contains(label); });
}

bool isNotFound(const GmailAPIError& error) {
    return error.kind() == GmailAPIError::Kind::messageNotFound;
}
bool isNotFound(const GmailServiceError& error) {
    return error.kind() == GmailServiceError::Kind::missingMessage;
}

// What Gmail answered about one message or one conversation asked for by its id.
struct Word {
    enum class Kind {
        held, // the answer, about what was asked
        gone, // 404
        none, // an answer about something else, which says nothing of what was asked
    };
    Kind kind = Kind::none;
    std::vector<GmailMessageMetadata> messages; // held only
};

Word askMessage(GmailService& gmail, const std::string& accountId, const std::string& messageId,
                std::stop_token stop) {
    try {
        GmailMessageMetadata message = gmail.metadata(accountId, messageId, stop);
        if (message.id != messageId) {
            return {};
        }
        return {Word::Kind::held, {std::move(message)}};
    } catch (const GmailAPIError& e) {
        if (!isNotFound(e)) {
            throw;
        }
    } catch (const GmailServiceError& e) {
        if (!isNotFound(e)) {
            throw;
        }
    }
    return {Word::Kind::gone, {}};
}

Word askConversation(GmailService& gmail, const std::string& accountId, const std::string& threadId,
                     std::stop_token stop) {
    std::vector<GmailMessageMetadata> messages;
    try {
        messages = gmail.thread(accountId, threadId, stop);
    } catch (const GmailAPIError& e) {
        if (!isNotFound(e)) {
            throw;
        }
        return {Word::Kind::gone, {}};
    } catch (const GmailServiceError& e) {
        if (!isNotFound(e)) {
            throw;
        }
        return {Word::Kind::gone, {}};
    }
    const bool aboutIt = !messages.empty() &&
                         std::all_of(messages.begin(), messages.end(),
                                     [&](const GmailMessageMetadata& m) { return m.threadId == threadId; });
    if (!aboutIt) {
        return {};
    }
    return {Word::Kind::held, std::move(messages)};
}

constexpr std::string_view deleteMessage = "DELETE FROM messages WHERE account_id = ? AND message_id = ?";
constexpr std::string_view followedThreadIds =
    "SELECT DISTINCT m.thread_id FROM message_labels l JOIN messages m "
    "ON m.account_id = l.account_id AND m.message_id = l.message_id "
    "WHERE l.account_id = ? AND l.label_id = ?";
constexpr std::string_view messagesUnderLabel =
    "SELECT m.message_id, m.thread_id FROM message_labels l JOIN messages m "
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

void GmailSyncEngine::Listed::addFetched(const Listed& other) {
    fetchedIds.insert(other.fetchedIds.begin(), other.fetchedIds.end());
    fetchedThreads.insert(other.fetchedThreads.begin(), other.fetchedThreads.end());
}

void GmailSyncEngine::Listed::add(Listed&& other) {
    addFetched(other);
    ids.merge(other.ids);
}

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

    markSmartFoldersWhoseLabelIsGone(account.id, stop);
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
    std::set<std::string> unlisted;              // the labels of the Smart Folders whose listing failed
    std::unordered_set<std::string> keptThreads; // and the conversations their listings saw
    std::optional<std::set<std::string>> labelsInGmail;
    std::vector<MappingRecord> listedWhole;
    for (const MappingRecord& mapping : MappingRepository(dbPool_).fetchAll()) {
        const auto accounts = mapping.accountIds();
        if (std::find(accounts.begin(), accounts.end(), account.id) == accounts.end()) {
            continue;
        }
        const std::vector<std::string> labels = MappingRule::labelIds(mapping, account.id);
        followed.insert(labels.begin(), labels.end());
        Listed own;
        try {
            listMapping(mapping, account.id, progress, stop, own);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (stop.stop_requested() || !isOwnFailure(error)) {
                throw;
            }
            if (isLabelNotFound(error) && !labelsInGmail) {
                labelsInGmail = labelIdsInGmail(account.id, stop);
            }
            markStatus(mapping, isLabelNotFound(error) && followsLabelOutside(labels, *labelsInGmail)
                                    ? MappingStatus::brokenLabel
                                    : MappingStatus::broken);
            unlisted.insert(labels.begin(), labels.end());
            for (const auto& [id, threadId] : own.ids) {
                keptThreads.insert(threadId);
            }
            listed.addFetched(own);
            continue;
        }
        listed.add(std::move(own));
        if (accounts.size() == 1) {
            listedWhole.push_back(mapping);
        }
    }
    throwIfCancelled(stop);
    // What the listings did not fetch, though stored or listed, is asked about: a fresh sync
    // would not store a message Gmail deleted while no history reached us, nor one whose
    // conversation no Smart Folder follows any more, but a short listing is no proof of either.
    // A stored conversation that carries no followed label is in no Smart Folder and has no file:
    // it goes without asking, as a fresh sync would not store it, instead of costing a request for
    // each of the mailbox's conversations outside every rule. A conversation that a failed
    // listing touches stays whole as stored: that listing cannot say what it still holds.
    std::vector<MessageKey> candidates;
    std::vector<std::string> outside;
    dbPool_->read([&](DatabaseConnection& db) {
        for (const std::string& labelId : unlisted) {
            db.forEachRow(followedThreadIds, {account.id, labelId},
                          [&](const DatabaseRow& row) { keptThreads.insert(row.text("thread_id")); });
        }
        std::unordered_set<std::string> followedThreads;
        for (const std::string& labelId : followed) {
            db.forEachRow(followedThreadIds, {account.id, labelId},
                          [&](const DatabaseRow& row) { followedThreads.insert(row.text("thread_id")); });
        }
        for (const auto& [id, threadId] : listed.ids) {
            if (!listed.fetchedIds.contains(id) && !keptThreads.contains(threadId)) {
                candidates.push_back({id, threadId});
            }
        }
        db.forEachRow("SELECT message_id, thread_id FROM messages WHERE account_id = ?", {account.id},
                      [&](const DatabaseRow& row) {
                          std::string id = row.text("message_id");
                          std::string threadId = row.text("thread_id");
                          if (listed.ids.contains(id) || listed.fetchedIds.contains(id) ||
                              keptThreads.contains(threadId)) {
                              return;
                          }
                          if (followedThreads.contains(threadId)) {
                              candidates.push_back({std::move(id), std::move(threadId)});
                          } else {
                              outside.push_back(std::move(id));
                          }
                      });
    });
    dbPool_->write([&](DatabaseConnection& db) {
        for (const std::string& id : outside) {
            db.execute(deleteMessage, {account.id, id});
        }
    });
    recheck(account.id, candidates, followed, listed, true, stop);
    for (const MappingRecord& mapping : listedWhole) {
        markSynced(mapping, now);
    }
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
    std::vector<MessageKey> candidates;
    dbPool_->read([&](DatabaseConnection& db) {
        std::unordered_set<std::string> seen;
        const auto add = [&](const std::string& id, const std::string& threadId) {
            if (!listed.fetchedIds.contains(id) && seen.insert(id).second) {
                candidates.push_back({id, threadId});
            }
        };
        for (const auto& [id, threadId] : listed.ids) {
            add(id, threadId);
        }
        for (const std::string& labelId : labels) {
            db.forEachRow(messagesUnderLabel, {accountId, labelId}, [&](const DatabaseRow& row) {
                add(row.text("message_id"), row.text("thread_id"));
            });
        }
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
            std::exception_ptr failure = std::current_exception();
            if (isLabelNotFound(failure)) {
                try {
                    if (followsLabelOutside(MappingRule::labelIds(mapping, accountId),
                                            labelIdsInGmail(accountId, stop))) {
                        labelGone = true;
                        continue;
                    }
                } catch (...) {
                    if (stop.stop_requested()) {
                        throw;
                    }
                    failure = std::current_exception();
                }
            }
            if (!firstFailure) {
                firstFailure.emplace(accountId, failure);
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
                listed.ids.emplace(std::move(entry.id), entry.threadId);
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
            storeConversation(accountId, threadIds[index], messages, listed);
            done += messages.size();
            if (progress) {
                progress(done, threadIds.size());
            }
        });
}

void GmailSyncEngine::storeConversation(const std::string& accountId, const std::string& threadId,
                                        const std::vector<GmailMessageMetadata>& messages,
                                        Listed* listed) const {
    // One transaction for the whole conversation: a stored rule-labelled message then always
    // means its conversation is stored whole, even after a crash in between.
    dbPool_->write([&](DatabaseConnection& db) {
        for (const GmailMessageMetadata& message : messages) {
            MessageRepository::upsert(db, messageRecord(accountId, message),
                                      messageLabelRecords(accountId, message));
        }
    });
    if (listed) {
        listed->fetchedThreads.insert(threadId);
        for (const GmailMessageMetadata& message : messages) {
            listed->fetchedIds.insert(message.id);
        }
    }
}

void GmailSyncEngine::recheck(const std::string& accountId, const std::vector<MessageKey>& candidates,
                              const std::set<std::string>& followed, Listed& listed, bool dropOutside,
                              std::stop_token stop) const {
    // A conversation's answer speaks for each of its messages at the cost of one request.
    std::vector<std::string> threadIds;
    {
        std::unordered_set<std::string> seen;
        for (const MessageKey& candidate : candidates) {
            if (!listed.fetchedThreads.contains(candidate.threadId) &&
                seen.insert(candidate.threadId).second) {
                threadIds.push_back(candidate.threadId);
            }
        }
    }
    // The conversations asked for and not stored whole, and the messages their answers hold.
    std::unordered_map<std::string, Word> conversations;
    std::unordered_map<std::string, const GmailMessageMetadata*> heldByConversation;
    runBounded<Word>(
        threadIds.size(), threadFetchConcurrency, stop,
        [&](std::size_t index, std::stop_token fetchStop) {
            return askConversation(*gmail_, accountId, threadIds[index], fetchStop);
        },
        [&](std::size_t index, Word&& word) {
            const bool followedNow =
                std::any_of(word.messages.begin(), word.messages.end(),
                            [&](const auto& message) { return carriesAny(message, followed); });
            if (followedNow) {
                storeConversation(accountId, threadIds[index], word.messages, &listed);
            } else {
                conversations.emplace(threadIds[index], std::move(word));
            }
        });
    for (const auto& [threadId, word] : conversations) {
        for (const GmailMessageMetadata& message : word.messages) {
            heldByConversation.emplace(message.id, &message);
        }
    }

    // A message its conversation's answer leaves out is asked for by its id.
    std::vector<std::size_t> askedById;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!listed.fetchedIds.contains(candidates[i].messageId) &&
            !heldByConversation.contains(candidates[i].messageId)) {
            askedById.push_back(i);
        }
    }
    std::unordered_map<std::size_t, Word> answers;
    runBounded<Word>(
        askedById.size(), threadFetchConcurrency, stop,
        [&](std::size_t index, std::stop_token fetchStop) {
            return askMessage(*gmail_, accountId, candidates[askedById[index]].messageId, fetchStop);
        },
        [&](std::size_t index, Word&& word) { answers.emplace(askedById[index], std::move(word)); });
    throwIfCancelled(stop);

    // The conversation's own word that it is in no Smart Folder: it answered without a followed
    // label, or as gone.
    const auto outsideEveryRule = [&](const std::string& threadId) {
        const auto it = conversations.find(threadId);
        return it != conversations.end() && it->second.kind != Word::Kind::none;
    };
    // The conversation's own word that it does not hold the message: stored whole without it, or
    // answered without it (the message was asked for by id only then), or as gone.
    const auto conversationLacks = [&](const std::string& threadId) {
        return listed.fetchedThreads.contains(threadId) || outsideEveryRule(threadId);
    };
    dbPool_->write([&](DatabaseConnection& db) {
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const MessageKey& candidate = candidates[i];
            if (listed.fetchedIds.contains(candidate.messageId)) {
                continue; // stored with its conversation just now
            }
            const GmailMessageMetadata* message = nullptr;
            Word::Kind kind = Word::Kind::held;
            if (const auto held = heldByConversation.find(candidate.messageId);
                held != heldByConversation.end()) {
                message = held->second;
            } else {
                const Word& answer = answers.at(i);
                kind = answer.kind;
                message = answer.messages.empty() ? nullptr : &answer.messages.front();
            }
            switch (kind) {
            case Word::Kind::held:
                if (dropOutside && !carriesAny(*message, followed) && outsideEveryRule(candidate.threadId)) {
                    db.execute(deleteMessage, {accountId, candidate.messageId});
                } else {
                    MessageRepository::upsert(db, messageRecord(accountId, *message),
                                              messageLabelRecords(accountId, *message));
                }
                break;
            case Word::Kind::gone:
                if (conversationLacks(candidate.threadId)) {
                    db.execute(deleteMessage, {accountId, candidate.messageId});
                }
                break;
            case Word::Kind::none:
                break; // Gmail said nothing of it: it stays as stored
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

std::set<std::string> GmailSyncEngine::labelIdsInGmail(const std::string& accountId,
                                                       std::stop_token stop) const {
    std::set<std::string> ids;
    for (LabelRecord& label : gmail_->labels(accountId, stop)) {
        ids.insert(std::move(label.labelId));
    }
    return ids;
}

void GmailSyncEngine::markSmartFoldersWhoseLabelIsGone(const std::string& accountId,
                                                       std::stop_token stop) const {
    // Gmail's history tells nothing of a deleted label; its label list does.
    std::vector<std::pair<MappingRecord, std::vector<std::string>>> following;
    for (MappingRecord& mapping : MappingRepository(dbPool_).fetchAll()) {
        std::vector<std::string> labels = MappingRule::labelIds(mapping, accountId);
        if (!labels.empty() && mapping.status != toString(MappingStatus::brokenLabel)) {
            following.emplace_back(std::move(mapping), std::move(labels));
        }
    }
    if (following.empty()) {
        return;
    }
    const std::set<std::string> existing = labelIdsInGmail(accountId, stop);
    for (const auto& [mapping, labels] : following) {
        if (followsLabelOutside(labels, existing)) {
            markStatus(mapping, MappingStatus::brokenLabel);
        }
    }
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
    // As for marking synced: a rule changed meanwhile is still to be listed.
    dbPool_->write([&](DatabaseConnection& db) {
        db.execute("UPDATE mappings SET status = ? WHERE id = ? AND rule_json = ?",
                   {std::string(toString(status)), mapping.id, mapping.ruleJSON});
    });
}

} // namespace corvane
