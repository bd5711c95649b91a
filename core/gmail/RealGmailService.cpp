/*
 * Carries out the mailbox operations by calling GmailAPIClient and mapping its wire structs to the
 * records the rest of the program uses. makeMessageMetadata is the common converter for single
 * messages, conversations and history results. The longest path is history(): it collects all
 * pages of changes, separates deleted ids from changed ones, and passes the remaining messages to
 * fetchMetadata, which loads them concurrently and tries the conversation when a direct fetch
 * finds nothing. Stop tokens are handed down to the client calls, and client errors pass through
 * unless a method handles that kind itself.
 */
#include "core/gmail/RealGmailService.h"

#include "core/base/CancellationError.h"
#include "core/gmail/Base64URLDecoder.h"
#include "core/platform/AsciiText.h"
#include "core/platform/BoundedWork.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <unordered_set>

namespace corvane {

namespace {

// Returns the first header whose name matches regardless of case. A missing list, a missing header
// and an empty value all give an empty string, so callers cannot tell them apart.
std::string headerValue(const std::optional<std::vector<GmailMessageHeader>>& headers,
                        std::string_view name) {
    if (headers) {
        for (const auto& header : *headers) {
            if (ascii::equalsIgnoringCase(header.name, name))
                return header.value;
        }
    }
    return {};
}

const GmailQueryItems noQuery;

// The message's metadata from its conversation; none when the conversation does not hold it.
std::optional<GmailMessageMetadata> metadataFromThread(const GmailAPIClient& client,
                                                       const std::string& accountId,
                                                       const GmailMessageListEntry& message,
                                                       std::stop_token stop) {
    // History entries without a thread id arrive here with an empty one, and there is no
    // conversation to ask for.
    if (message.threadId.empty())
        return std::nullopt;
    try {
        const auto thread = client.threadMetadata(accountId, message.threadId, stop);
        for (const auto& resource : thread.messages.value_or(std::vector<GmailMessageResource>{})) {
            if (resource.id == message.id)
                return makeMessageMetadata(resource);
        }
    } catch (const GmailAPIError& error) {
        // Only "not found" counts as an answer. Any other failure must reach the caller, or a
        // failed request would look like a message that does not exist.
        if (error.kind() != GmailAPIError::Kind::messageNotFound)
            throw;
    }
    return std::nullopt;
}

} // namespace

// Converts millisecond text to whole seconds and gives 0 for anything that is not entirely one
// number in range. "1700000000999" becomes 1700000000, "+5000" becomes 5, "-1500" becomes -1, and
// "12a" becomes 0.
std::int64_t internalDateSeconds(const std::optional<std::string>& milliseconds) {
    if (!milliseconds || milliseconds->empty())
        return 0;
    std::string_view text = *milliseconds;
    // from_chars does not accept a plus sign, so it is removed by hand. The second check keeps
    // "+-5" from being read as -5.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '+' || text.front() == '-')
            return 0;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character that does not fit, so the end must be compared too,
    // or "12a" would pass as 12.
    if (error != std::errc() || end != text.data() + text.size())
        return 0;
    return value / 1000; // toward zero
}

// Returns the display name and then the address. The text "News" <ab> gives News and ab, a lone
// <ab> gives ab twice, and a value without a bracket pair in order is returned whole as both.
std::pair<std::string, std::string> splitFromHeader(std::string_view value) {
    std::size_t open = value.find('<');
    std::size_t close = value.find('>');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return {std::string(value), std::string(value)};
    }
    // The length leaves out both brackets: in "N <ab>" open is 2 and close is 5, so two characters
    // are taken from position 3.
    std::string address(value.substr(open + 1, close - open - 1));
    std::string_view name = unicode::trimmedView(value.substr(0, open), unicode::isWhitespace);
    // The size check stops a single quote character from counting as both the opening and the
    // closing one.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
    }
    // An empty name, also one that was just a pair of quotes, is replaced by the address so that
    // there is something to display.
    return {name.empty() ? address : std::string(name), address};
}

GmailMessageMetadata makeMessageMetadata(const GmailMessageResource& message) {
    // A lasting empty value for the reference below, so headers can be bound without copying the
    // list whether or not there is a payload.
    static const std::optional<std::vector<GmailMessageHeader>> none;
    const auto& headers = message.payload ? message.payload->headers : none;
    auto [fromName, fromEmail] = splitFromHeader(headerValue(headers, "From"));
    // The values are positional and several neighbours are strings, so their order must follow the
    // fields of GmailMessageMetadata.
    return GmailMessageMetadata{message.id,
                                message.threadId,
                                message.labelIds.value_or(std::vector<std::string>{}),
                                internalDateSeconds(message.internalDate),
                                headerValue(headers, "Subject"),
                                std::move(fromName),
                                std::move(fromEmail),
                                headerValue(headers, "Date"),
                                message.sizeEstimate.value_or(0)};
}

// owned is type-erased and is not used by the methods here; holding it keeps the object behind it
// alive as long as the service.
RealGmailService::RealGmailService(std::shared_ptr<const GmailAPIClient> client, std::shared_ptr<void> owned)
    : client_(std::move(client)), owned_(std::move(owned)) {}

std::optional<std::string> RealGmailService::profileHistoryId(const std::string& accountId,
                                                              std::stop_token stop) {
    return client_->get<GmailProfileResource>(accountId, "users/me/profile", noQuery, stop).historyId;
}

std::vector<LabelRecord> RealGmailService::labels(const std::string& accountId, std::stop_token stop) {
    auto response = client_->get<GmailLabelsListResponse>(accountId, "users/me/labels", noQuery, stop);
    std::vector<LabelRecord> records;
    if (response.labels) {
        for (auto& label : *response.labels) {
            // Only the background color is carried over; the text color is dropped.
            std::optional<std::string> color = label.color ? label.color->backgroundColor : std::nullopt;
            records.push_back(LabelRecord{accountId, std::move(label.id), std::move(label.name),
                                          label.type.value_or("user"), std::move(color)});
        }
    }
    return records;
}

// Fetches one page per call. The caller gets the next one by passing the returned token back in,
// and an unset token means there are no more.
GmailMessageListPage RealGmailService::messages(const std::string& accountId, const std::string& labelId,
                                                const std::optional<std::string>& pageToken,
                                                std::stop_token stop) {
    auto response = client_->listMessages(accountId, labelId, pageToken, 50, stop);
    GmailMessageListPage page;
    if (response.messages) {
        for (auto& item : *response.messages) {
            page.messages.push_back({std::move(item.id), std::move(item.threadId)});
        }
    }
    page.nextPageToken = std::move(response.nextPageToken);
    return page;
}

GmailMessageMetadata RealGmailService::metadata(const std::string& accountId, const std::string& messageId,
                                                std::stop_token stop) {
    // A message that is not found is an error here, unlike in fetchMetadata, which leaves it out.
    return makeMessageMetadata(client_->messageMetadata(accountId, messageId, stop));
}

std::string RealGmailService::rawMessage(const std::string& accountId, const std::string& messageId,
                                         std::stop_token stop) {
    auto message = client_->rawMessage(accountId, messageId, stop);
    if (!message.raw) {
        throw GmailAPIError::decoding("Missing raw payload for message " + messageId);
    }
    // Handed on as the API sent it, without the base64url decoding that attachment() performs.
    return std::move(*message.raw);
}

GmailFullMessage RealGmailService::fullMessage(const std::string& accountId, const std::string& messageId,
                                               std::stop_token stop) {
    return client_->fullMessage(accountId, messageId, stop);
}

std::string RealGmailService::attachment(const std::string& accountId, const std::string& messageId,
                                         const std::string& attachmentId, std::stop_token stop) {
    auto resource = client_->attachment(accountId, messageId, attachmentId, stop);
    // Missing data is an error, not an empty attachment, so the caller does not store an empty
    // file by mistake.
    if (!resource.data) {
        throw GmailAPIError::decoding("Missing attachment payload for message " + messageId);
    }
    return Base64URLDecoder::decode(*resource.data);
}

std::vector<GmailMessageMetadata>
RealGmailService::thread(const std::string& accountId, const std::string& threadId, std::stop_token stop) {
    auto resource = client_->threadMetadata(accountId, threadId, stop);
    std::vector<GmailMessageMetadata> messages;
    if (resource.messages) {
        messages.reserve(resource.messages->size());
        for (const auto& message : *resource.messages) {
            messages.push_back(makeMessageMetadata(message));
        }
    }
    return messages;
}

// Gathers everything that changed since startHistoryId. If one page reports A and B as added and
// the next relabels A and deletes B, changed holds A and B once each, removed holds B, and
// metadata is fetched for A alone. An exception on the way leaves the caller without a delta and
// thus without a new cursor, so the same range can be asked for again.
GmailHistoryDelta RealGmailService::history(const std::string& accountId, const std::string& startHistoryId,
                                            std::stop_token stop) {
    std::vector<GmailMessageListEntry> changed;
    std::unordered_set<std::string> seen;
    // An ordered set, so the deleted ids are reported without repeats and in sorted order.
    std::set<std::string> removed;
    // Starts at the old cursor, which is returned unchanged if no page carries a history id.
    std::string latest = startHistoryId;
    std::optional<std::string> pageToken;
    do {
        // The start id is sent with every page; the token is added from the second request on.
        GmailQueryItems query{{"startHistoryId", startHistoryId}};
        if (pageToken)
            query.emplace_back("pageToken", *pageToken);
        GmailHistoryListResponse page;
        try {
            page = client_->getSegments<GmailHistoryListResponse>(accountId, {"users", "me", "history"},
                                                                  query, stop);
        } catch (const GmailAPIError& error) {
            // On this endpoint a 404 means that Gmail no longer has history back to the start id.
            // It gets a kind of its own because the caller has to resync in full; repeating the
            // request would not help.
            if (error.kind() == GmailAPIError::Kind::server && error.status() == 404) {
                throw GmailAPIError::historyTooOld();
            }
            throw;
        }
        if (page.history) {
            for (const auto& record : *page.history) {
                // Pointers avoid copying the lists. Deletions are left out because they need no
                // metadata.
                for (const auto* list : {&record.messagesAdded, &record.labelsAdded, &record.labelsRemoved}) {
                    if (!*list)
                        continue;
                    for (const auto& entry : **list) {
                        // insert reports true only for an id not seen before, so each message is
                        // listed once, in order of first appearance and with the thread id of that
                        // first entry.
                        if (seen.insert(entry.message.id).second)
                            changed.push_back({entry.message.id, entry.message.threadId.value_or("")});
                    }
                }
                if (record.messagesDeleted) {
                    for (const auto& entry : *record.messagesDeleted)
                        removed.insert(entry.message.id);
                }
            }
        }
        // The last page that has an id decides the new cursor.
        if (page.historyId)
            latest = *page.historyId;
        pageToken = std::move(page.nextPageToken);
    } while (pageToken);

    std::vector<GmailMessageListEntry> pending;
    pending.reserve(changed.size());
    // Runs after the last page, because a message added on one page may be deleted on a later one.
    std::copy_if(changed.begin(), changed.end(), std::back_inserter(pending),
                 [&](const GmailMessageListEntry& message) { return !removed.contains(message.id); });

    GmailHistoryDelta delta;
    delta.added = fetchMetadata(accountId, pending, stop);
    delta.removedMessageIds.assign(removed.begin(), removed.end());
    delta.historyId = std::move(latest);
    return delta;
}

std::vector<GmailMessageMetadata>
RealGmailService::fetchMetadata(const std::string& accountId,
                                const std::vector<GmailMessageListEntry>& messages,
                                std::stop_token stop) const {
    // A 404 for one message's metadata is no deletion, only messagesDeleted is, and an answer
    // about another message says nothing of this one: the message is asked for once more through
    // its conversation, and left out when that does not hold it either. The results are gathered
    // here, on the calling thread, one finished fetch at a time.
    std::vector<std::optional<GmailMessageMetadata>> results(messages.size());
    // Each result goes into the slot of its own index, so the output follows the order of the
    // request even when fetches finish in another order.
    runBounded<std::optional<GmailMessageMetadata>>(
        messages.size(), historyFetchConcurrency, stop,
        [&](std::size_t index, std::stop_token fetchStop) -> std::optional<GmailMessageMetadata> {
            try {
                GmailMessageMetadata metadata =
                    makeMessageMetadata(client_->messageMetadata(accountId, messages[index].id, fetchStop));
                // An answer with a different id is not returned; control falls through to the
                // conversation lookup, just as after "not found".
                if (metadata.id == messages[index].id)
                    return metadata;
            } catch (const GmailAPIError& error) {
                if (error.kind() != GmailAPIError::Kind::messageNotFound)
                    throw;
            }
            return metadataFromThread(*client_, accountId, messages[index], fetchStop);
        },
        [&](std::size_t index, std::optional<GmailMessageMetadata>&& metadata) {
            results[index] = std::move(metadata);
        });
    // Must come before the results are gathered: slots left empty by a stop would otherwise look
    // like messages that could not be found, and history() would return its new cursor with an
    // incomplete list.
    if (stop.stop_requested())
        throw CancellationError();

    std::vector<GmailMessageMetadata> fetched;
    fetched.reserve(messages.size());
    for (auto& metadata : results) {
        // Empty slots are skipped, so the result can be shorter than the request: three ids with
        // the second not found give two entries, first and third.
        if (metadata)
            fetched.push_back(std::move(*metadata));
    }
    return fetched;
}

std::int64_t RealGmailService::labelThreadCount(const std::string& accountId, const std::string& labelId,
                                                std::stop_token stop) {
    // A label without a count reports 0, the same as a label with no conversations.
    return client_->label(accountId, labelId, stop).threadsTotal.value_or(0);
}

GmailThreadSearchPage RealGmailService::searchThreads(const std::string& accountId, const std::string& query,
                                                      const std::optional<std::string>& pageToken,
                                                      std::int64_t maxResults, std::stop_token stop) {
    // The requested size is forced into 1 to 500: 0 becomes 1, and 1000 becomes 500.
    GmailQueryItems items{{"q", query},
                          {"maxResults", std::to_string(std::clamp<std::int64_t>(maxResults, 1, 500))}};
    if (pageToken)
        items.emplace_back("pageToken", *pageToken);
    auto response =
        client_->getSegments<GmailThreadsListResponse>(accountId, {"users", "me", "threads"}, items, stop);
    GmailThreadSearchPage page;
    if (response.threads) {
        for (auto& thread : *response.threads)
            page.threadIds.push_back(std::move(thread.id));
    }
    page.nextPageToken = std::move(response.nextPageToken);
    // 0 may also mean that no estimate was sent, so it does not prove an empty result; threadIds
    // shows what was found.
    page.resultSizeEstimate = response.resultSizeEstimate.value_or(0);
    return page;
}

} // namespace corvane
