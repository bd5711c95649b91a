/*
 * Builds a list of shared summaries sorted by Gmail message id, with each id once, and looks ids
 * up by binary search. Both ways of building it must keep that order, or find() would miss
 * entries. Building from a selection shares its records instead of copying them.
 */
#include "app/state/SummaryIndex.h"

#include "core/model/MessageList.h"

#include <algorithm>
#include <memory>
#include <tuple>
#include <utility>

namespace corvane {

SummaryIndex::SummaryIndex(const std::map<std::string, SummaryRecord>& summaries) {
    // The map runs in key order, so the list comes out sorted without a sort.
    for (const auto& [id, summary] : summaries) {
        SummaryRecord filed = summary;
        // The key replaces whatever id the record carries, because find() compares this field.
        filed.gmailMessageId = id;
        summaries_.push_back(std::make_shared<const SummaryRecord>(std::move(filed)));
    }
}

SummaryIndex SummaryIndex::of(const std::vector<SharedSummary>& summaries, const MessageList& messages) {
    // An empty list also takes the short way below: all_of is true without calling the test, so
    // front() isn't reached. That way doesn't consult the messages.
    SummaryIndex index;
    if (std::all_of(summaries.begin(), summaries.end(), [&](const SharedSummary& summary) {
            return summary->accountId == summaries.front()->accountId;
        })) {
        // One account's, by message id already, each id once.
        index.summaries_ = summaries;
        return index;
    }
    // Each message's summary with its position, by id, the latest message last: each id's last
    // entry wins.
    std::vector<std::pair<std::size_t, SharedSummary>> found;
    for (std::size_t position = 0; position < messages.size(); ++position) {
        const MessageRecord& message = messages[position];
        // Relies on the summaries being sorted by account, then id. The search stops at the first
        // entry not below the wanted pair, hence the equality test that follows.
        const auto summary = std::lower_bound(summaries.begin(), summaries.end(), message,
                                              [](const SharedSummary& each, const MessageRecord& wanted) {
                                                  return std::tie(each->accountId, each->gmailMessageId) <
                                                         std::tie(wanted.accountId, wanted.messageId);
                                              });
        if (summary != summaries.end() && (*summary)->accountId == message.accountId &&
            (*summary)->gmailMessageId == message.messageId) {
            found.emplace_back(position, *summary);
        }
    }
    // If "m1" is found at positions 2 and 7 under two accounts, the entries end up side by side as
    // 2, 7; the loop below skips 2 and keeps 7.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.second->gmailMessageId != b.second->gmailMessageId
                   ? a.second->gmailMessageId < b.second->gmailMessageId
                   : a.first < b.first;
    });
    for (std::size_t at = 0; at < found.size(); ++at) {
        if (at + 1 < found.size() &&
            found[at + 1].second->gmailMessageId == found[at].second->gmailMessageId) {
            continue;
        }
        index.summaries_.push_back(std::move(found[at].second));
    }
    return index;
}

// Null when the id has no summary. The pointer leads into a record the index shares, so it must
// not outlive the last holder of that record.
const SummaryRecord* SummaryIndex::find(std::string_view messageId) const {
    const auto found = std::lower_bound(summaries_.begin(), summaries_.end(), messageId,
                                        [](const SharedSummary& summary, std::string_view wanted) {
                                            return summary->gmailMessageId < wanted;
                                        });
    return found != summaries_.end() && (*found)->gmailMessageId == messageId ? found->get() : nullptr;
}

bool SummaryIndex::operator==(const SummaryIndex& other) const {
    // The same shared record is equal at once; only different ones are compared by content. Lists
    // of different length are unequal.
    return std::equal(summaries_.begin(), summaries_.end(), other.summaries_.begin(), other.summaries_.end(),
                      [](const SharedSummary& a, const SharedSummary& b) { return a == b || *a == *b; });
}

} // namespace corvane
