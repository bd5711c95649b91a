#pragma once

#include "core/gmail/GmailService.h"
#include "core/model/MappingRule.h"
#include "core/model/Records.h"
#include "core/platform/Clock.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

namespace corvane {

// What a rule matches in Gmail right now.
struct RulePreview {
    struct Conversation {
        std::string accountId;
        std::string threadId;
        std::vector<std::string> senders; // distinct, oldest message first
        std::string subject;              // of the oldest message that has one
        std::chrono::system_clock::time_point latestDate;
        std::int64_t messageCount = 0;            // messages outside Spam and Trash
        std::vector<std::string> matchedLabelIds; // rule labels present, in rule order
        std::string latestMessageId;

        std::string id() const { return accountId + "/" + threadId; }
        bool operator==(const Conversation&) const = default;
    };

    std::int64_t totalConversations = 0;
    bool isEstimate = false;
    std::map<std::string, std::int64_t> conversationsByAccount;
    std::vector<Conversation> samples;

    static RulePreview empty() { return {}; }
    bool operator==(const RulePreview&) const = default;
};

// Asks Gmail directly what a rule matches: one thread search per account the rule names, then
// the newest threads fetched for samples. Reads and writes no stored state.
class RulePreviewer {
public:
    static constexpr std::int64_t defaultCountLimit = 2000;

    explicit RulePreviewer(GmailService& gmail, Clock& clock = SystemClock::shared());

    std::int64_t countLimit = defaultCountLimit; // threads counted per account before stopping
    std::int64_t pageSize = 500;
    std::size_t maxConcurrentFetches = 8;

    // Throws AccountSyncError naming the account whose search or fetch failed; the other
    // requests are stopped. `timeZone` is the zone of the rule's days (empty: the system's).
    RulePreview preview(const MappingRule::Tokens& tokens, const std::vector<LabelRecord>& labels,
                        std::size_t sampleSize, std::stop_token stop = {},
                        const TimeZoneName& timeZone = {}) const;

private:
    GmailService& gmail_;
    Clock& clock_;
};

} // namespace corvane
