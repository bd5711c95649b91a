#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The fix a notification offers. Only the payload of the action's type is set.
struct NotificationAction {
    enum class Type {
        reconnect,
        // Check the folder's access again and, when it works, write the Smart Folders again.
        retryAccess,
        locateFolder,
        chooseFolder,
        editSmartFolder,
        summarize,
        setUpGoogleClient,
        // Run the start-up sequence again after it failed past opening the database.
        retryStartUp,
    };

    Type type = Type::setUpGoogleClient;
    std::string accountId;               // reconnect
    std::vector<std::string> mappingIds; // retryAccess, in order
    std::string mappingId;               // locateFolder, chooseFolder, editSmartFolder, summarize

    static NotificationAction reconnect(std::string accountId) {
        return {Type::reconnect, std::move(accountId), {}, {}};
    }
    // Without a sandbox a folder needs access only because its permissions deny Corvane: once
    // they are mended, try again.
    static NotificationAction retryAccess(std::vector<std::string> mappingIds) {
        return {Type::retryAccess, {}, std::move(mappingIds), {}};
    }
    // Point at the existing output folder that went missing.
    static NotificationAction locateFolder(std::string mappingId) {
        return {Type::locateFolder, {}, {}, std::move(mappingId)};
    }
    // Pick a new output folder.
    static NotificationAction chooseFolder(std::string mappingId) {
        return {Type::chooseFolder, {}, {}, std::move(mappingId)};
    }
    static NotificationAction editSmartFolder(std::string mappingId) {
        return {Type::editSmartFolder, {}, {}, std::move(mappingId)};
    }
    static NotificationAction summarize(std::string mappingId) {
        return {Type::summarize, {}, {}, std::move(mappingId)};
    }
    static NotificationAction setUpGoogleClient() { return {Type::setUpGoogleClient, {}, {}, {}}; }
    static NotificationAction retryStartUp() { return {Type::retryStartUp, {}, {}, {}}; }

    // The text of the button, menu item or system-notification action that performs the fix.
    std::string_view title() const;
    // The second fix shown beside this one in the app: "Choose Folder…" (for the first Smart
    // Folder) beside "Try Again" on a folder Corvane can't read or write.
    std::optional<NotificationAction> alternative() const;

    bool operator==(const NotificationAction&) const = default;
};

std::string_view toString(NotificationAction::Type type);

} // namespace corvane
