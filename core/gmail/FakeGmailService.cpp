#include "core/gmail/FakeGmailService.h"

#include "core/base/CancellationError.h"
#include "core/gmail/FakeGmailSearch.h"
#include "core/gmail/GmailAPIError.h"
#include "core/platform/Base64.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace corvane {

namespace {

const std::string bodyText = "This fake RFC 2822 message was generated for Corvane development.";

std::string base64URLWithoutPadding(std::string_view bytes) {
    std::string text = base64::encode(bytes);
    std::erase(text, '=');
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

std::string messageIdOf(const std::string& id) {
    return "<" + id + "." + std::string(FakeGmailService::messageIdHost) + ">";
}

std::string demoRecipient() {
    return "Demo User <" + std::string(FakeGmailService::accountId) + ">";
}

std::string rawForm(const GmailMessageMetadata& message) {
    std::string text = "From: " + message.fromName + " <" + message.fromEmail + ">\n";
    text += "To: " + demoRecipient() + "\n";
    text += "Subject: " + message.subject + "\n";
    text += "Date: " + message.dateHeader + "\n";
    text += "Message-ID: " + messageIdOf(message.id) + "\n";
    text += "\n";
    text += bodyText;
    return base64URLWithoutPadding(text);
}

// A page token as an offset: a whole 64-bit decimal, else 0. Negative offsets count as 0 too,
// so paging always moves forward.
std::size_t pageOffset(const std::optional<std::string>& token) {
    if (!token)
        return 0;
    std::string_view text = *token;
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-') || text.starts_with('+'))
            return 0;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0)
        return 0;
    return static_cast<std::size_t>(value);
}

template <typename T>
std::pair<std::vector<T>, std::optional<std::string>> page(const std::vector<T>& all, std::size_t offset,
                                                           std::size_t length) {
    std::vector<T> entries;
    if (offset < all.size()) {
        std::size_t count = std::min(length, all.size() - offset);
        entries.assign(all.begin() + static_cast<std::ptrdiff_t>(offset),
                       all.begin() + static_cast<std::ptrdiff_t>(offset + count));
    }
    std::optional<std::string> next;
    if (offset < all.size() && offset + entries.size() < all.size())
        next = std::to_string(offset + entries.size());
    return {std::move(entries), std::move(next)};
}

// Seconds as Gmail's millisecond text; written as digits so no value can overflow.
std::string millisecondsText(std::int64_t seconds) {
    return seconds == 0 ? "0" : std::to_string(seconds) + "000";
}

std::vector<LabelRecord> demoLabels(const std::string& account) {
    return {
        LabelRecord{account, "Label_Invoices", "Invoices", "user", "#0A84FF"},
        LabelRecord{account, "Label_Legal", "Legal", "user", "#34C759"},
        LabelRecord{account, "INBOX", "Inbox", "system", std::nullopt},
    };
}

std::vector<GmailMessageMetadata> demoMessages() {
    return {
        {"msg_invoice_001",
         "thread_invoice_001",
         {"Label_Invoices", "INBOX"},
         1780614000,
         "June platform invoice",
         "Acme Billing",
         "billing@acme.example",
         "Thu, 04 Jun 2026 23:40:00 +0100",
         512},
        {"msg_invoice_002",
         "thread_invoice_002",
         {"Label_Invoices"},
         1780527600,
         "Usage adjustment / credits",
         "Cloud Desk",
         "accounts@clouddesk.example",
         "Wed, 03 Jun 2026 23:40:00 +0100",
         640},
        {"msg_legal_001",
         "thread_legal_001",
         {"Label_Legal"},
         1780441200,
         "Draft services agreement",
         "Northstar Legal",
         "counsel@northstar-legal.example",
         "Tue, 02 Jun 2026 23:40:00 +0100",
         768},
        {"msg_legal_002",
         "thread_legal_001",
         {"INBOX"},
         1780527500,
         "Re: Draft services agreement",
         "Demo User",
         std::string(FakeGmailService::accountId),
         "Wed, 03 Jun 2026 23:38:20 +0100",
         512},
    };
}

} // namespace

FakeGmailService::FakeGmailService(const std::string& account, std::int64_t pageSize, Clock& clock)
    : FakeGmailService(demoLabels(account), demoMessages(),
                       {{"msg_invoice_001",
                         {FakeAttachment{"june-invoice.pdf", "application/pdf", "att_invoice_001",
                                         "%PDF-1.4 fake Corvane development invoice"}}}},
                       pageSize, clock) {}

FakeGmailService::FakeGmailService(std::vector<LabelRecord> labels,
                                   const std::vector<GmailMessageMetadata>& messages, std::int64_t pageSize,
                                   Clock& clock)
    : FakeGmailService(std::move(labels), messages, {}, pageSize, clock) {}

FakeGmailService::FakeGmailService(std::vector<LabelRecord> labels,
                                   const std::vector<GmailMessageMetadata>& messages,
                                   std::map<std::string, std::vector<FakeAttachment>> attachments,
                                   std::int64_t pageSize, Clock& clock)
    : labels_(std::move(labels)), attachmentsByMessage_(std::move(attachments)),
      pageSize_(std::max<std::int64_t>(pageSize, 1)), clock_(clock) {
    for (const auto& message : messages) {
        messagesById_.insert_or_assign(message.id, message);
    }
    for (const auto& [id, message] : messagesById_) {
        rawMessages_.emplace(id, rawForm(message));
    }
}

const GmailMessageMetadata& FakeGmailService::find(const std::string& messageId) const {
    auto it = messagesById_.find(messageId);
    if (it == messagesById_.end())
        throw GmailServiceError::missingMessage(messageId);
    return it->second;
}

std::optional<std::string> FakeGmailService::profileHistoryId(const std::string&, std::stop_token stop) {
    throwIfCancelled(stop);
    return std::nullopt;
}

std::vector<LabelRecord> FakeGmailService::labels(const std::string& account, std::stop_token stop) {
    throwIfCancelled(stop);
    std::vector<LabelRecord> result;
    std::copy_if(labels_.begin(), labels_.end(), std::back_inserter(result),
                 [&](const LabelRecord& label) { return label.accountId == account; });
    return result;
}

GmailMessageListPage FakeGmailService::messages(const std::string&, const std::string& labelId,
                                                const std::optional<std::string>& pageToken,
                                                std::stop_token stop) {
    throwIfCancelled(stop);
    std::vector<const GmailMessageMetadata*> carrying;
    for (const auto& [id, message] : messagesById_) {
        if (std::find(message.labelIds.begin(), message.labelIds.end(), labelId) != message.labelIds.end()) {
            carrying.push_back(&message);
        }
    }
    std::stable_sort(carrying.begin(), carrying.end(),
                     [](auto* a, auto* b) { return a->internalDate > b->internalDate; });
    std::vector<GmailMessageListEntry> entries;
    for (const auto* message : carrying)
        entries.push_back({message->id, message->threadId});
    auto [pageEntries, next] = page(entries, pageOffset(pageToken), static_cast<std::size_t>(pageSize_));
    return GmailMessageListPage{std::move(pageEntries), std::move(next)};
}

GmailMessageMetadata FakeGmailService::metadata(const std::string&, const std::string& messageId,
                                                std::stop_token stop) {
    throwIfCancelled(stop);
    return find(messageId);
}

std::string FakeGmailService::rawMessage(const std::string&, const std::string& messageId,
                                         std::stop_token stop) {
    throwIfCancelled(stop);
    find(messageId);
    return rawMessages_.at(messageId);
}

GmailFullMessage FakeGmailService::fullMessage(const std::string&, const std::string& messageId,
                                               std::stop_token stop) {
    throwIfCancelled(stop);
    const GmailMessageMetadata& message = find(messageId);
    std::vector<GmailMessagePartHeader> headers{
        {"From", message.fromName + " <" + message.fromEmail + ">"},
        {"To", demoRecipient()},
        {"Subject", message.subject},
        {"Date", message.dateHeader},
        {"Message-ID", messageIdOf(message.id)},
    };
    const std::string text = bodyText + "\n";
    GmailMessagePartBody textBody{base64URLWithoutPadding(text), static_cast<std::int64_t>(text.size()),
                                  std::nullopt};

    GmailMessagePart payload;
    payload.partId = "";
    payload.filename = "";
    payload.headers = std::move(headers);
    auto attachments = attachmentsByMessage_.find(messageId);
    if (attachments == attachmentsByMessage_.end() || attachments->second.empty()) {
        payload.mimeType = "text/plain";
        payload.body = textBody;
    } else {
        payload.mimeType = "multipart/mixed";
        GmailMessagePart textPart;
        textPart.partId = "0";
        textPart.mimeType = "text/plain";
        textPart.filename = "";
        textPart.body = textBody;
        std::vector<GmailMessagePart> parts{textPart};
        for (std::size_t i = 0; i < attachments->second.size(); ++i) {
            const FakeAttachment& attachment = attachments->second[i];
            GmailMessagePart part;
            part.partId = std::to_string(i + 1);
            part.mimeType = attachment.mimeType;
            part.filename = attachment.filename;
            part.body = GmailMessagePartBody{std::nullopt, static_cast<std::int64_t>(attachment.data.size()),
                                             attachment.attachmentId};
            parts.push_back(std::move(part));
        }
        payload.parts = std::move(parts);
    }

    GmailFullMessage full;
    full.id = message.id;
    full.threadId = message.threadId;
    full.labelIds = message.labelIds;
    full.internalDate = millisecondsText(message.internalDate);
    full.payload = std::move(payload);
    full.sizeEstimate = message.sizeEstimate;
    return full;
}

std::string FakeGmailService::attachment(const std::string&, const std::string& messageId,
                                         const std::string& attachmentId, std::stop_token stop) {
    throwIfCancelled(stop);
    auto attachments = attachmentsByMessage_.find(messageId);
    if (attachments != attachmentsByMessage_.end()) {
        for (const auto& attachment : attachments->second) {
            if (attachment.attachmentId == attachmentId)
                return attachment.data;
        }
    }
    throw GmailServiceError::missingMessage(messageId);
}

std::vector<GmailMessageMetadata> FakeGmailService::thread(const std::string&, const std::string& threadId,
                                                           std::stop_token stop) {
    throwIfCancelled(stop);
    std::vector<GmailMessageMetadata> messages;
    for (const auto& [id, message] : messagesById_) {
        if (message.threadId == threadId)
            messages.push_back(message);
    }
    std::stable_sort(messages.begin(), messages.end(),
                     [](const auto& a, const auto& b) { return a.internalDate < b.internalDate; });
    return messages;
}

GmailHistoryDelta FakeGmailService::history(const std::string&, const std::string& startHistoryId,
                                            std::stop_token stop) {
    throwIfCancelled(stop);
    if (startHistoryId == "too-old")
        throw GmailServiceError::historyTooOld();
    return GmailHistoryDelta{{}, {}, "fake-history-2"};
}

std::int64_t FakeGmailService::labelThreadCount(const std::string& account, const std::string& labelId,
                                                std::stop_token stop) {
    throwIfCancelled(stop);
    bool known = std::any_of(labels_.begin(), labels_.end(), [&](const LabelRecord& label) {
        return label.accountId == account && label.labelId == labelId;
    });
    if (!known)
        throw GmailAPIError::labelNotFound(labelId);
    std::set<std::string> threads;
    for (const auto& [id, message] : messagesById_) {
        if (std::find(message.labelIds.begin(), message.labelIds.end(), labelId) != message.labelIds.end()) {
            threads.insert(message.threadId);
        }
    }
    return static_cast<std::int64_t>(threads.size());
}

GmailThreadSearchPage FakeGmailService::searchThreads(const std::string& account, const std::string& query,
                                                      const std::optional<std::string>& pageToken,
                                                      std::int64_t maxResults, std::stop_token stop) {
    throwIfCancelled(stop);
    FakeGmailSearch search(query, labels(account, stop), clock_.now());
    std::map<std::string, std::int64_t> latestByThread;
    for (const auto& [id, message] : messagesById_) {
        auto& latest = latestByThread.try_emplace(message.threadId, message.internalDate).first->second;
        latest = std::max(latest, message.internalDate);
    }
    std::set<std::string> matching;
    for (const auto& [id, message] : messagesById_) {
        if (search.matches(message))
            matching.insert(message.threadId);
    }
    std::vector<std::string> ordered(matching.begin(), matching.end());
    std::stable_sort(ordered.begin(), ordered.end(), [&](const std::string& a, const std::string& b) {
        return latestByThread.at(a) > latestByThread.at(b); // ids already ascending within a date
    });
    auto [threadIds, next] =
        page(ordered, pageOffset(pageToken), static_cast<std::size_t>(std::max<std::int64_t>(maxResults, 1)));
    return GmailThreadSearchPage{std::move(threadIds), std::move(next),
                                 static_cast<std::int64_t>(ordered.size())};
}

} // namespace corvane
