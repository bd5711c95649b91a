#pragma once

#include "core/model/Records.h"
#include "core/storage/SelectionCache.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class MessageList;

// One Smart Folder's stored summaries by Gmail message id, shared with its selection: a lookup
// costs a search, a copy of the index a count per summary. Never changed once made.
class SummaryIndex {
public:
    SummaryIndex() = default;
    // Summaries of their own, by the id each is filed under.
    SummaryIndex(const std::map<std::string, SummaryRecord>& summaries);
    // The summaries of a selection's messages (by account then id, as a selection holds them),
    // by Gmail message id: of a message id under two accounts, the entry of the message later in
    // `messages` wins.
    static SummaryIndex of(const std::vector<SharedSummary>& summaries, const MessageList& messages);

    const SummaryRecord* find(std::string_view messageId) const;
    std::size_t size() const { return summaries_.size(); }
    bool empty() const { return summaries_.empty(); }
    // By Gmail message id.
    const std::vector<SharedSummary>& shared() const { return summaries_; }

    // The same summaries, each the same one or an equal one.
    bool operator==(const SummaryIndex& other) const;

private:
    std::vector<SharedSummary> summaries_;
};

} // namespace corvane
