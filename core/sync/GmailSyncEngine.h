#pragma once

#include "core/gmail/GmailService.h"
#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

// Brings the database's picture of a Gmail account into step with Gmail, by the account's
// history feed or by listing the labels its Smart Folders follow. Writes only messages, their
// labels, the history cursor, Smart Folder sync state and activity events; files come later.
// Work for one account is serialised across engines, so a listing's reconcile never races a
// history sync of the same account. A stop ends any operation with CancellationError, and what
// only a complete listing or delta may do does not follow it: no cursor is stored, no Smart
// Folder marked synced, no label reconciled. A stored message Gmail may still hold goes only on
// its word about that very id: deleted in its history, or, for one a listing did not store again,
// left out of its conversation and answering 404 when asked for by id. A conversation in no Smart
// Folder any more (none of its messages carries a followed label, as stored or as Gmail answers)
// is not kept by a full listing, as a fresh full sync would not store it. A listing that fails
// keeps every stored conversation it touches as it is.
class GmailSyncEngine {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    // (messages stored so far in this listing, distinct threads the listing found)
    using Progress = std::function<void(std::size_t done, std::size_t total)>;

    // Gmail requests of one listing in flight at most: its conversations' fetches, then the
    // lookups of what it listed or had stored but did not fetch.
    static constexpr std::size_t threadFetchConcurrency = 12;
    // Messages of a delta stored in one write transaction at most, in whole conversations; a
    // stop is honoured between them.
    static constexpr std::size_t historyStoreBatchSize = 500;

    GmailSyncEngine(std::shared_ptr<DatabasePool> dbPool, std::shared_ptr<GmailService> gmail);

    // History since the stored cursor, or a full account sync when there is none or it expired.
    // A conversation that the delta brings into a Smart Folder is fetched and stored whole. A
    // Smart Folder following a label that Gmail's label list no longer holds is marked
    // broken-label, as no history tells of a deleted label.
    void applyHistory(const AccountRecord& account, TimePoint now, std::stop_token stop = {}) const;

    // Lists every Smart Folder that names the account, then stores the cursor read beforehand.
    void initialSync(const AccountRecord& account, TimePoint now, const Progress& progress = {},
                     std::stop_token stop = {}) const;

    // Lists the Smart Folder's labels of one account; leaves the Smart Folder's status alone.
    // Fails with GmailAPIError::labelNotFound, reconciling nothing, when Gmail answers that a
    // label it follows is not there.
    void sync(const MappingRecord& mapping, const std::string& accountId, const Progress& progress = {},
              std::stop_token stop = {}) const;

    // Lists the Smart Folder for every account its rule names and marks it synced, or broken-label
    // when Gmail's label list no longer holds a label it follows; throws AccountSyncError for the
    // first account that failed otherwise, after trying the others.
    void sync(const MappingRecord& mapping, TimePoint now, const Progress& progress = {},
              std::stop_token stop = {}) const;

    void syncAllMappings(TimePoint now, std::stop_token stop = {}) const;

    const std::shared_ptr<DatabasePool>& dbPool() const { return dbPool_; }
    const std::shared_ptr<GmailService>& gmail() const { return gmail_; }

private:
    // What the listings of one sync saw: the ids they listed with their conversations, and the
    // messages and conversations they fetched and stored.
    struct Listed {
        std::unordered_map<std::string, std::string> ids; // message id -> thread id
        std::unordered_set<std::string> fetchedIds;
        std::unordered_set<std::string> fetchedThreads;

        void addFetched(const Listed& other);
        void add(Listed&& other);
    };
    // A message to ask Gmail about, with the conversation it is in.
    struct MessageKey {
        std::string messageId;
        std::string threadId;
    };

    // Every Smart Folder naming the account is listed; one whose listing fails for a reason of
    // its own (its label is gone, Gmail refused one of its requests) is marked so and keeps every
    // stored conversation it touches, and the others go on. The Smart Folders listed whole are
    // marked synced once what the listings left out has been asked about.
    void fullAccountSync(const AccountRecord& account, TimePoint now, const Progress& progress,
                         std::stop_token stop) const;
    // Lists the Smart Folder's labels and fetches every conversation listed, adding to `listed`.
    void listMapping(const MappingRecord& mapping, const std::string& accountId, const Progress& progress,
                     std::stop_token stop, Listed& listed) const;
    void syncMappingAcrossAccounts(const MappingRecord& mapping, TimePoint now, const Progress& progress,
                                   std::stop_token stop) const;
    // Fetches the threads, at most threadFetchConcurrency at once, storing each whole in one
    // transaction as it arrives.
    void fetchThreads(const std::string& accountId, const std::vector<std::string>& threadIds,
                      const Progress& progress, std::stop_token stop, Listed* listed = nullptr) const;
    void storeConversation(const std::string& accountId, const std::string& threadId,
                           const std::vector<GmailMessageMetadata>& messages, Listed* listed) const;
    // Asks Gmail about the messages the listings did not fetch. Each conversation not fetched yet
    // is asked for once, and stored whole when it carries a label of `followed`; a message its
    // conversation's answer leaves out is asked for by id. One Gmail serves is stored again; one
    // that answers 404 while its conversation lacks it is deleted; an answer about another
    // message or conversation leaves it as stored. With `dropOutside`, one that carries no
    // followed label, in a conversation that answered without one or as gone, is deleted, as a
    // fresh full sync lacks it.
    void recheck(const std::string& accountId, const std::vector<MessageKey>& candidates,
                 const std::set<std::string>& followed, Listed& listed, bool dropOutside,
                 std::stop_token stop) const;
    // The label ids Gmail's label list holds for the account.
    std::set<std::string> labelIdsInGmail(const std::string& accountId, std::stop_token stop) const;
    // Marks broken-label each Smart Folder of the account following a label Gmail no longer has.
    void markSmartFoldersWhoseLabelIsGone(const std::string& accountId, std::stop_token stop) const;
    // The threads of `added` that now carry a label some Smart Folder follows and carried none before.
    std::vector<std::string> threadsEnteringSmartFolders(const std::string& accountId,
                                                         const std::vector<GmailMessageMetadata>& added,
                                                         std::stop_token stop) const;
    // The delta's messages outside `storedThreads`, in batches of whole conversations.
    void storeChanges(const std::string& accountId, const std::vector<GmailMessageMetadata>& messages,
                      const std::unordered_set<std::string>& storedThreads, std::stop_token stop) const;
    void markSynced(const MappingRecord& mapping, TimePoint now) const;
    void markStatus(const MappingRecord& mapping, MappingStatus status) const;

    std::shared_ptr<DatabasePool> dbPool_;
    std::shared_ptr<GmailService> gmail_;
};

} // namespace corvane
