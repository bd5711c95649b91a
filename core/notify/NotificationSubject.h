#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// What a notification is about: one account, one Smart Folder or the application.
struct NotificationSubject {
    enum class Type { account, smartFolder, app };

    Type type = Type::app;
    // The account's or Smart Folder's identifier; empty for the application.
    std::string id;

    static NotificationSubject account(std::string accountId) {
        return {Type::account, std::move(accountId)};
    }
    static NotificationSubject smartFolder(std::string mappingId) {
        return {Type::smartFolder, std::move(mappingId)};
    }
    static NotificationSubject app() { return {Type::app, {}}; }

    bool operator==(const NotificationSubject&) const = default;
};

std::string_view toString(NotificationSubject::Type type);

} // namespace corvane

template <> struct std::hash<corvane::NotificationSubject> {
    std::size_t operator()(const corvane::NotificationSubject& subject) const noexcept {
        std::size_t hash = std::hash<std::string>{}(subject.id);
        return hash ^
               (static_cast<std::size_t>(subject.type) + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2));
    }
};
