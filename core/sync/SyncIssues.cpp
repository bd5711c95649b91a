#include "core/sync/SyncIssues.h"

#include "core/platform/LocalizedComparison.h"

#include <algorithm>
#include <filesystem>

namespace corvane {
namespace {

struct KeyedIssue {
    std::string sortKey;
    SyncIssue issue;
};

std::vector<SyncIssue> accountIssues(const std::vector<AccountRecord>& accounts,
                                     const std::set<std::string>& needingReconnect,
                                     const LocalizedComparison& names) {
    std::vector<SyncIssue> issues;
    if (needingReconnect.empty()) {
        return issues;
    }
    std::vector<AccountRecord> sorted = accounts;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const AccountRecord& a, const AccountRecord& b) {
        return names.less(a.email, b.email);
    });
    for (const AccountRecord& account : sorted) {
        if (needingReconnect.contains(account.id)) {
            issues.push_back({SyncIssue::Kind::signInAgain(account.id), "Signed out of " + account.email,
                              "Its Smart Folders won\u2019t update until you reconnect."});
        }
    }
    return issues;
}

// "A", "A and B", "A, B and C".
std::string listOfNames(const std::vector<const MappingRecord*>& mappings) {
    std::string names;
    for (std::size_t i = 0; i < mappings.size(); ++i) {
        names += (i == 0 ? "" : i + 1 == mappings.size() ? " and " : ", ") + mappings[i]->displayName;
    }
    return names;
}

// The last component of the folder's path as stored.
std::string folderName(const MappingRecord& mapping) {
    const std::filesystem::path folder(mapping.outputPath.value_or(""));
    return (folder.has_filename() ? folder.filename() : folder.parent_path().filename()).string();
}

std::optional<KeyedIssue> folderIssue(const MappingRecord& mapping, const std::set<std::string>& missing,
                                      const std::optional<std::set<std::string>>& persistentFailures) {
    const std::string& name = mapping.displayName;
    if (missing.contains(mapping.id)) {
        return KeyedIssue{name,
                          {SyncIssue::Kind::folderMissing(mapping.id),
                           "The folder for " + name + " was moved or deleted",
                           "Choose where it is now to keep it up to date."}};
    }
    if (mapping.status == toString(MappingStatus::brokenLabel)) {
        return KeyedIssue{name,
                          {SyncIssue::Kind::labelGone(mapping.id), "The Gmail label for " + name + " is gone",
                           "Edit the Smart Folder to follow another label."}};
    }
    if (mapping.status == toString(MappingStatus::broken)) {
        if (persistentFailures && !persistentFailures->contains(mapping.id)) {
            return std::nullopt; // not failing for long enough yet; no other rule applies
        }
        return KeyedIssue{name,
                          {SyncIssue::Kind::syncFailed(mapping.id), name + " hasn\u2019t updated for a while",
                           "Corvane keeps trying. Check that you\u2019re online."}};
    }
    if (mappingLayoutFromString(mapping.layout) == MappingLayout::markdownFiles && mapping.outputPath) {
        return std::nullopt;
    }
    return KeyedIssue{name,
                      {SyncIssue::Kind::noFolder(mapping.id), name + " has no folder on this computer",
                       "Choose a folder for its files."}};
}

} // namespace

std::vector<SyncIssue> SyncIssues::build(const std::vector<AccountRecord>& accounts,
                                         const std::vector<MappingRecord>& mappings,
                                         const std::set<std::string>& accountsNeedingReconnect,
                                         const std::vector<std::vector<std::string>>& accessGroups,
                                         const std::set<std::string>& missingOutputFolderMappingIds,
                                         const std::map<std::string, std::string>& summaryErrors,
                                         const std::optional<std::set<std::string>>& persistentSyncFailures) {
    const LocalizedComparison names;
    std::vector<SyncIssue> result = accountIssues(accounts, accountsNeedingReconnect, names);

    std::map<std::string, const MappingRecord*> byId;
    for (const MappingRecord& mapping : mappings) {
        byId.try_emplace(mapping.id, &mapping);
    }
    std::set<std::string> handled;
    std::vector<KeyedIssue> folderIssues;

    for (const auto& group : accessGroups) {
        std::vector<const MappingRecord*> members;
        for (const std::string& id : group) {
            if (const auto it = byId.find(id); it != byId.end()) {
                members.push_back(it->second);
            }
        }
        if (members.empty()) {
            continue;
        }
        std::stable_sort(members.begin(), members.end(), [&](const MappingRecord* a, const MappingRecord* b) {
            const int order = names.compare(a->displayName, b->displayName);
            return order != 0 ? order < 0 : a->id < b->id;
        });
        std::vector<std::string> ids;
        for (const MappingRecord* member : members) {
            ids.push_back(member->id);
            handled.insert(member->id);
        }
        // Without a sandbox only the folder's permissions deny access: say so, not "grant".
        folderIssues.push_back({members.front()->displayName,
                                {SyncIssue::Kind::needsAccess(std::move(ids)),
                                 "Corvane can\u2019t read or write \u201c" + folderName(*members.front()) +
                                     "\u201d: check the folder\u2019s permissions",
                                 listOfNames(members) + " won\u2019t update until then."}});
    }

    for (const MappingRecord& mapping : mappings) {
        if (handled.contains(mapping.id)) {
            continue;
        }
        if (auto issue = folderIssue(mapping, missingOutputFolderMappingIds, persistentSyncFailures)) {
            folderIssues.push_back(std::move(*issue));
            handled.insert(mapping.id);
        }
    }

    for (const MappingRecord& mapping : mappings) {
        if (handled.contains(mapping.id)) {
            continue;
        }
        if (const auto error = summaryErrors.find(mapping.id); error != summaryErrors.end()) {
            folderIssues.push_back({mapping.displayName,
                                    {SyncIssue::Kind::summariesFailed(mapping.id),
                                     "Couldn\u2019t summarise " + mapping.displayName, error->second}});
        }
    }

    std::stable_sort(folderIssues.begin(), folderIssues.end(), [&](const KeyedIssue& a, const KeyedIssue& b) {
        return names.less(a.sortKey, b.sortKey);
    });
    for (auto& keyed : folderIssues) {
        result.push_back(std::move(keyed.issue));
    }
    return result;
}

} // namespace corvane
