#pragma once

#include <QHash>
#include <QVariantMap>

#include <optional>
#include <string>

namespace corvane {

// Names one conversation window: the Smart Folder, the account and the Gmail thread.
struct ThreadWindowValue {
    std::string mappingId;
    std::string accountId;
    std::string threadId;

    // The form of `Conversation::id`: account id, U+001F, thread id.
    std::string conversationId() const { return accountId + '\x1f' + threadId; }

    QVariantMap encoded() const;
    // None when a key is missing or its value is not a string.
    static std::optional<ThreadWindowValue> decoded(const QVariantMap& record);

    bool operator==(const ThreadWindowValue&) const = default;
    auto operator<=>(const ThreadWindowValue&) const = default;
};

// Opens the window of a conversation, or raises it when it is open already.
class ConversationWindowOpener {
public:
    virtual ~ConversationWindowOpener() = default;
    virtual void openConversation(const ThreadWindowValue& value) = 0;
};

} // namespace corvane

#include <QMetaType>
Q_DECLARE_METATYPE(corvane::ThreadWindowValue)
