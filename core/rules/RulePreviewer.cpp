/*
 * Tries a rule out against Gmail: it counts the matching threads of each account and builds sample
 * conversations from the first ones found. The searches run on one thread per account, and the
 * fetches follow on a limited number of threads once the searches have ended. Each stage has its
 * own failure holder, which stops the other requests and rethrows after the threads are joined.
 * Results are gathered under one mutex in whatever order they arrive, so the samples are sorted
 * before they are cut to size.
 */
#include "core/rules/RulePreviewer.h"

#include "core/base/CancellationError.h"
#include "core/gmail/GmailAPIError.h"
#include "core/model/AccountSyncError.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

namespace corvane {

namespace {

// `count` can be larger than the list of ids, which is cut to the sample size.
struct AccountSearch {
    std::string accountId;
    std::int64_t count = 0;
    bool isEstimate = false;
    std::vector<std::string> newestThreadIds;
};

struct ThreadReference {
    std::string accountId;
    std::string threadId;
};

// Keeps the first failure of a batch and stops its other requests.
class FirstFailure {
public:
    // A stop from outside is passed on to this batch, but a failure in the batch does not stop the
    // outer token.
    explicit FirstFailure(std::stop_token outer) : forwardStop_(outer, [this] { source_.request_stop(); }) {}

    std::stop_token token() const { return source_.get_token(); }

    // Wraps the error with the account it came from. Later errors are dropped, so cancellations
    // set off by the stop cannot hide the cause.
    void record(const std::string& accountId, std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            if (!failure_) {
                failure_ = std::make_exception_ptr(AccountSyncError(accountId, std::move(error)));
            }
        }
        // Called after the lock is released, because stop callbacks run inside this call and would
        // otherwise run with the mutex held.
        source_.request_stop();
    }

    // Reads the failure without the lock, so call it only after the threads that record have been
    // joined.
    void rethrowIfFailed() const {
        if (failure_) {
            std::rethrow_exception(failure_);
        }
    }

private:
    // Must stay declared before `forwardStop_`. If the outer token is already stopped, the
    // callback runs during construction and needs this source; on destruction the callback goes
    // first.
    std::stop_source source_;
    std::stop_callback<std::function<void()>> forwardStop_;
    std::mutex mutex_;
    std::exception_ptr failure_;
};

// Runs `work(i)` for every index on at most `limit` threads, each taking the next index when
// it finishes one; the calling thread is one of them.
template <class Work> void runBounded(std::size_t count, std::size_t limit, const Work& work) {
    // `work` must not throw: an exception leaving one of the extra threads would end the program.
    std::mutex mutex;
    std::size_t next = 0;
    auto worker = [&] {
        while (true) {
            std::size_t index = 0;
            {
                std::lock_guard lock(mutex);
                if (next == count) {
                    return;
                }
                index = next++;
            }
            work(index);
        }
    };
    // Declared last, so that leaving the function joins the threads while the mutex, the counter
    // and the worker still exist. All work is done on return.
    std::vector<std::jthread> threads;
    // Starts at 1 because the caller is a worker too: a limit of 6 with 4 items starts three
    // threads.
    for (std::size_t i = 1; i < std::min(limit, count); ++i) {
        threads.emplace_back(worker);
    }
    if (count > 0) {
        worker();
    }
}

bool isTrashOrSpam(const GmailMessageMetadata& message) {
    return std::any_of(message.labelIds.begin(), message.labelIds.end(),
                       [](const std::string& id) { return id == "SPAM" || id == "TRASH"; });
}

std::optional<RulePreview::Conversation> conversationOf(const std::string& accountId,
                                                        const std::string& threadId,
                                                        std::vector<GmailMessageMetadata> messages,
                                                        const std::vector<std::string>& ruleLabels) {
    // The search leaves such mail out, but a fetched thread can still contain single messages with
    // these labels.
    std::erase_if(messages, isTrashOrSpam);
    // The thread then gives no sample, though it stays in the count from the search.
    if (messages.empty()) {
        return std::nullopt;
    }
    // Oldest first, with the id deciding between equal dates so that the order is fixed.
    std::sort(messages.begin(), messages.end(), [](const auto& a, const auto& b) {
        return a.internalDate != b.internalDate ? a.internalDate < b.internalDate : a.id < b.id;
    });
    RulePreview::Conversation conversation;
    conversation.accountId = accountId;
    conversation.threadId = threadId;
    std::unordered_set<std::string> carried;
    for (const auto& message : messages) {
        // The address stands in for a missing name. Senders are listed once each, in the order
        // they first wrote.
        const std::string& sender = message.fromName.empty() ? message.fromEmail : message.fromName;
        if (!sender.empty() && std::find(conversation.senders.begin(), conversation.senders.end(), sender) ==
                                   conversation.senders.end()) {
            conversation.senders.push_back(sender);
        }
        // Takes the oldest subject that is not empty.
        if (conversation.subject.empty()) {
            conversation.subject = message.subject;
        }
        // Labels sit on messages, so the conversation carries the labels of all its remaining
        // messages together.
        carried.insert(message.labelIds.begin(), message.labelIds.end());
    }
    const auto& newest = messages.back();
    conversation.latestDate =
        std::chrono::system_clock::time_point{std::chrono::seconds{newest.internalDate}};
    conversation.messageCount = static_cast<std::int64_t>(messages.size());
    // Goes through the rule's labels and not the carried set, which has no order, so matches keep
    // the rule's order.
    for (const auto& label : ruleLabels) {
        if (carried.contains(label)) {
            conversation.matchedLabelIds.push_back(label);
        }
    }
    conversation.latestMessageId = newest.id;
    return conversation;
}

} // namespace

RulePreviewer::RulePreviewer(GmailService& gmail, Clock& clock) : gmail_(gmail), clock_(clock) {}

RulePreview RulePreviewer::preview(const MappingRule::Tokens& tokens, const std::vector<LabelRecord>& labels,
                                   std::size_t sampleSize, std::stop_token stop,
                                   const TimeZoneName& timeZone) const {
    const auto accounts = MappingRule::accountIds(tokens);
    if (accounts.empty()) {
        return RulePreview::empty();
    }
    // Taken once, so that relative date conditions mean the same moment for every account.
    const auto now = clock_.now();

    std::mutex gatherMutex;
    std::vector<AccountSearch> searches;
    {
        FirstFailure failure(stop);
        auto search = [&](const std::string& accountId) {
            AccountSearch result{accountId, 0, false, {}};
            const auto query = MappingRule::gmailQuery(tokens, accountId, labels, now, timeZone);
            // An account without a query sends no request and still appears in the result with a
            // count of 0.
            if (query) {
                // The brackets make both exclusions apply to the whole query; without them an OR
                // inside it could let spam or trash through.
                const std::string text = "(" + *query + ") -in:spam -in:trash";
                std::vector<std::string> collected;
                // A thread that turns up on two pages is counted once.
                std::unordered_set<std::string> seen;
                std::optional<std::string> pageToken;
                while (true) {
                    // Ends paging between requests; the error is recorded for this account unless
                    // another failure came first.
                    if (failure.token().stop_requested()) {
                        throw CancellationError();
                    }
                    const auto left = countLimit - static_cast<std::int64_t>(collected.size());
                    const auto page = gmail_.searchThreads(accountId, text, pageToken,
                                                           std::min(pageSize, left), failure.token());
                    for (const auto& id : page.threadIds) {
                        if (seen.insert(id).second) {
                            collected.push_back(id);
                        }
                    }
                    const auto collectedCount = static_cast<std::int64_t>(collected.size());
                    // No further page means that every match was collected, so this count is
                    // exact.
                    if (!page.nextPageToken) {
                        result.count = collectedCount;
                        break;
                    }
                    // More pages exist, so the count becomes the larger of Gmail's estimate and
                    // the number collected. With 500 collected and an estimate of 420 it stays
                    // 500.
                    if (collectedCount >= countLimit) {
                        result.count = std::max(collectedCount, page.resultSizeEstimate);
                        result.isEstimate = true;
                        break;
                    }
                    pageToken = page.nextPageToken;
                }
                // Cut only after the count is taken.
                collected.resize(std::min(collected.size(), sampleSize));
                result.newestThreadIds = std::move(collected);
            }
            std::lock_guard lock(gatherMutex);
            searches.push_back(std::move(result));
        };
        std::vector<std::jthread> threads;
        for (const auto& accountId : accounts) {
            threads.emplace_back([&, accountId] {
                // Errors are recorded here because an exception leaving a thread would end the
                // program.
                try {
                    search(accountId);
                } catch (...) {
                    failure.record(accountId, std::current_exception());
                }
            });
        }
        // Destroying the threads joins them. Only then can the failure and `searches` be read
        // without a lock.
        threads.clear();
        failure.rethrowIfFailed();
    }

    std::map<std::string, std::vector<std::string>> ruleLabels;
    for (const auto& accountId : accounts) {
        // Every account gets its entry before the fetches start, so the `[]` lookups in the
        // workers find existing keys and never insert into the shared map.
        ruleLabels.emplace(accountId, MappingRule::labelIds(tokens, accountId));
    }
    // Each account offers up to `sampleSize` threads, since the newest overall may all lie in one
    // account. Three accounts and a size of 5 mean up to 15 fetches.
    std::vector<ThreadReference> references;
    for (const auto& search : searches) {
        for (const auto& threadId : search.newestThreadIds) {
            references.push_back({search.accountId, threadId});
        }
    }

    std::vector<RulePreview::Conversation> conversations;
    {
        FirstFailure failure(stop);
        runBounded(references.size(), maxConcurrentFetches, [&](std::size_t index) {
            const auto& reference = references[index];
            // After a stop the remaining indexes are still handed out, but they return at once.
            // Recording the cancellation makes an outer stop end in an error instead of a shorter
            // sample list.
            if (failure.token().stop_requested()) {
                failure.record(reference.accountId, std::make_exception_ptr(CancellationError()));
                return;
            }
            try {
                auto messages = gmail_.thread(reference.accountId, reference.threadId, failure.token());
                auto conversation = conversationOf(reference.accountId, reference.threadId,
                                                   std::move(messages), ruleLabels[reference.accountId]);
                if (conversation) {
                    std::lock_guard lock(gatherMutex);
                    conversations.push_back(std::move(*conversation));
                }
            } catch (const GmailAPIError& error) {
                if (error.kind() != GmailAPIError::Kind::messageNotFound) {
                    failure.record(reference.accountId, std::current_exception());
                }
                // A thread that went away between search and fetch is left out.
            } catch (...) {
                failure.record(reference.accountId, std::current_exception());
            }
        });
        failure.rethrowIfFailed();
    }

    // Newest first; account and thread ids settle equal dates, so thread timing does not affect
    // the order.
    std::sort(conversations.begin(), conversations.end(), [](const auto& a, const auto& b) {
        if (a.latestDate != b.latestDate) {
            return a.latestDate > b.latestDate;
        }
        return a.accountId != b.accountId ? a.accountId < b.accountId : a.threadId < b.threadId;
    });
    RulePreview preview;
    for (const auto& search : searches) {
        // The totals come from the searches, so they include threads that gave no sample. One
        // estimated account makes the total an estimate.
        preview.totalConversations += search.count;
        preview.isEstimate = preview.isEstimate || search.isEstimate;
        preview.conversationsByAccount[search.accountId] = search.count;
    }
    // Cut after sorting across accounts, so the newest of all fetched conversations remain.
    conversations.resize(std::min(conversations.size(), sampleSize));
    preview.samples = std::move(conversations);
    return preview;
}

} // namespace corvane
