#pragma once

#include <string>

namespace corvane {

// What a conversation window shows: one thread of one account in one Smart Folder.
struct ThreadWindowValue {
    std::string mappingId;
    std::string accountId;
    std::string threadId;

    bool operator==(const ThreadWindowValue&) const = default;
};

} // namespace corvane

#include <QMetaType>
Q_DECLARE_METATYPE(corvane::ThreadWindowValue)
