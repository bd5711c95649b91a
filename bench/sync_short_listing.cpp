// A full listing of an account with 100,000 stored messages whose every label listing ends
// half-way (a page without nextPageToken), Gmail answering in-process: what asking Gmail about
// the stored mail the listings left out costs, in requests, beside the requests of a complete
// listing of the same mailbox in the same run. The proportions are a heavy user's: 10 Smart
// Folders over two labels each, 60 % of the conversations in one of them, the rest outside
// every rule, conversations of 1 to 9 messages with the label on their first message.
#include "bench/BenchFigures.h"
#include "core/gmail/GmailAPIError.h"
#include "core/gmail/GmailMessageRecords.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/sync/GmailSyncEngine.h"
#include "tests/support/StorageTestDatabase.h"
#include "tests/support/UnansweredGmailService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace corvane {
namespace {

constexpr int storedMessages = 100'000;
constexpr int smartFolders = 10;
constexpr int followedLabels = 2 * smartFolders;
constexpr int otherLabels = 20;
constexpr double followedShare = 0.6;
constexpr std::size_t pageSize = 50;

// The mailbox as Gmail holds it and as the previous sync stored it.
class ShortListingMailbox final : public testing::UnansweredGmailService {
public:
    ShortListingMailbox() {
        constexpr std::array<int, 10> threadSizes{1, 1, 1, 1, 2, 2, 3, 4, 6, 9};
        std::uint64_t state = 20'240'601;
        const auto next = [&] {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return state >> 33;
        };
        for (int thread = 0; static_cast<int>(messages_.size()) < storedMessages; ++thread) {
            const bool followed = static_cast<double>(next() % 1000) < followedShare * 1000;
            const std::string label = followed
                                          ? "Label_" + std::to_string(next() % followedLabels)
                                          : "Label_" + std::to_string(followedLabels + next() % otherLabels);
            const std::string threadId = "t" + std::to_string(thread);
            const int size = std::min(threadSizes[static_cast<std::size_t>(thread) % threadSizes.size()],
                                      storedMessages - static_cast<int>(messages_.size()));
            for (int member = 0; member < size; ++member) {
                GmailMessageMetadata message;
                message.id = "m" + std::to_string(messages_.size());
                message.threadId = threadId;
                message.labelIds = member == 0 ? std::vector<std::string>{"INBOX", label}
                                               : std::vector<std::string>{"INBOX"};
                message.internalDate = 1'550'000'000 + static_cast<std::int64_t>(messages_.size()) * 300;
                message.subject = "Quarterly planning notes " + std::to_string(thread);
                message.fromName = "Sender";
                message.fromEmail = "sender@mail.example.com";
                message.sizeEstimate = 4096;
                index_[message.id] = messages_.size();
                threads_[threadId].push_back(messages_.size());
                for (const auto& labelId : message.labelIds) {
                    listings_[labelId].push_back(messages_.size());
                }
                messages_.push_back(std::move(message));
            }
        }
        for (auto& [labelId, listing] : listings_) {
            std::reverse(listing.begin(), listing.end()); // newest first, as Gmail lists
        }
    }

    void store(DatabasePool& pool) const {
        pool.write([&](DatabaseConnection& db) {
            for (const auto& message : messages_) {
                MessageRepository::upsert(db, messageRecord("acct", message),
                                          messageLabelRecords("acct", message));
            }
        });
    }

    // Every listing ends after half its messages when `halfWay`.
    void startPass(bool halfWay) {
        std::lock_guard lock(mutex_);
        halfWay_ = halfWay;
        listedThreads_.clear();
        counts_.clear();
    }

    std::size_t count(const std::string& kind) const {
        std::lock_guard lock(mutex_);
        const auto it = counts_.find(kind);
        return it == counts_.end() ? 0 : it->second;
    }
    std::size_t total() const {
        std::lock_guard lock(mutex_);
        std::size_t sum = 0;
        for (const auto& [kind, n] : counts_) {
            sum += n;
        }
        return sum;
    }

    std::optional<std::string> profileHistoryId(const std::string&, std::stop_token) override {
        counted("profile");
        return "5000";
    }
    std::vector<LabelRecord> labels(const std::string& accountId, std::stop_token) override {
        counted("labels");
        std::vector<LabelRecord> labels;
        for (const auto& [labelId, listing] : listings_) {
            labels.push_back({accountId, labelId, labelId, "user", std::nullopt});
        }
        return labels;
    }
    GmailMessageListPage messages(const std::string&, const std::string& labelId,
                                  const std::optional<std::string>& pageToken, std::stop_token) override {
        std::lock_guard lock(mutex_);
        ++counts_["messages.list"];
        const auto it = listings_.find(labelId);
        if (it == listings_.end()) {
            throw GmailAPIError::labelNotFound(labelId);
        }
        const std::size_t end = halfWay_ ? it->second.size() / 2 : it->second.size();
        const std::size_t start = pageToken ? std::stoul(*pageToken) : 0;
        GmailMessageListPage page;
        for (std::size_t i = start; i < end && i < start + pageSize; ++i) {
            const auto& message = messages_[it->second[i]];
            page.messages.push_back({message.id, message.threadId});
            listedThreads_.insert(message.threadId);
        }
        if (start + pageSize < end) {
            page.nextPageToken = std::to_string(start + pageSize);
        }
        return page;
    }
    GmailMessageMetadata metadata(const std::string&, const std::string& messageId,
                                  std::stop_token) override {
        counted("messages.get");
        const auto it = index_.find(messageId);
        if (it == index_.end()) {
            throw GmailAPIError::messageNotFound(messageId);
        }
        return messages_[it->second];
    }
    std::vector<GmailMessageMetadata> thread(const std::string&, const std::string& threadId,
                                             std::stop_token) override {
        {
            std::lock_guard lock(mutex_);
            ++counts_[listedThreads_.contains(threadId) ? "threads.get listed" : "threads.get asked"];
        }
        const auto it = threads_.find(threadId);
        if (it == threads_.end()) {
            throw GmailAPIError::messageNotFound(threadId);
        }
        std::vector<GmailMessageMetadata> thread;
        for (const std::size_t member : it->second) {
            thread.push_back(messages_[member]);
        }
        return thread;
    }

private:
    void counted(const std::string& kind) {
        std::lock_guard lock(mutex_);
        ++counts_[kind];
    }

    std::vector<GmailMessageMetadata> messages_;
    std::unordered_map<std::string, std::size_t> index_;
    std::unordered_map<std::string, std::vector<std::size_t>> threads_;
    std::map<std::string, std::vector<std::size_t>> listings_;
    mutable std::mutex mutex_;
    bool halfWay_ = false;
    std::unordered_set<std::string> listedThreads_;
    std::map<std::string, std::size_t> counts_;
};

// A database holding the whole mailbox and the Smart Folders.
std::unique_ptr<testing::StorageTestDatabase> storedMailbox(const ShortListingMailbox& gmail) {
    auto storage = std::make_unique<testing::StorageTestDatabase>();
    AccountRepository(storage->pool()).upsert(testing::account("acct"));
    for (int folder = 0; folder < smartFolders; ++folder) {
        MappingRepository(storage->pool())
            .upsert(
                testing::mapping("folder" + std::to_string(folder),
                                 testing::labelRule({{"acct", "Label_" + std::to_string(2 * folder)},
                                                     {"acct", "Label_" + std::to_string(2 * folder + 1)}}),
                                 "Folder " + std::to_string(folder)));
    }
    gmail.store(*storage->pool());
    return storage;
}

void BM_AskingAfterAListingEndingHalfWay(benchmark::State& state) {
    auto gmail = std::make_shared<ShortListingMailbox>();
    // A full sync over the stored mailbox; its seconds.
    const auto fullSync = [&](bool halfWay) {
        state.PauseTiming();
        const auto storage = storedMailbox(*gmail);
        gmail->startPass(halfWay);
        state.ResumeTiming();
        return bench::secondsOf([&] {
            GmailSyncEngine(storage->pool(), gmail)
                .initialSync(testing::account("acct"), std::chrono::system_clock::now());
        });
    };
    for (auto _ : state) {
        const double completeSeconds = fullSync(false);
        const std::size_t completeRequests = gmail->total();
        const double halfWaySeconds = fullSync(true);
        // What the pass asked beyond its listings and their conversations.
        const std::size_t asking = gmail->count("messages.get") + gmail->count("threads.get asked");
        const std::size_t requests = gmail->total();

        state.counters["stored_messages"] = storedMessages;
        state.counters["asking_requests"] = double(asking);
        state.counters["asking_messages_get"] = double(gmail->count("messages.get"));
        state.counters["asking_threads_get"] = double(gmail->count("threads.get asked"));
        // Gmail's quota cost: 5 units a message, 10 a conversation.
        state.counters["asking_quota_units"] =
            5.0 * double(gmail->count("messages.get")) + 10.0 * double(gmail->count("threads.get asked"));
        state.counters["pass_requests"] = double(requests);
        state.counters["asking_pct_of_pass"] = requests > 0 ? 100.0 * double(asking) / double(requests) : 0;
        state.counters["complete_listing_requests"] = double(completeRequests);
        state.counters["pass_s"] = halfWaySeconds;
        state.counters["complete_listing_s"] = completeSeconds;
    }
}
BENCHMARK(BM_AskingAfterAListingEndingHalfWay)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
} // namespace corvane
