#pragma once

#include "core/model/MessageList.h"
#include "core/model/Records.h"
#include "core/tree/TreeFileRecord.h"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

// What one write of a Smart Folder contains: the messages grouped by Gmail thread, each with a
// file stem unique within the Smart Folder. Pure computation, rebuilt at every write.
struct TreeSyncPlan {
    struct MessageJob {
        SharedMessage message;
        std::string stem;
        bool operator==(const MessageJob& other) const {
            return *message == *other.message && stem == other.stem;
        }
    };

    // The attachment names of one thread, owned by that thread's job alone.
    struct AttachmentNames {
        std::string folder;
        std::map<std::string, std::string> pathsByKey;
        std::set<std::string> usedNames;
        // The first number worth trying for each preferred name (as compared): a thread with many
        // attachments of one name numbers each in turn instead of trying 2, 3, … again.
        std::map<std::string, int> nextNumbers;
        // On case-insensitive volumes names are compared folded, so "Report.pdf" and
        // "report.pdf" never land in one file.
        bool foldsCase = false;

        // The relative path for an attachment key; the same key always gets the same path.
        std::string uniqueAttachmentName(const std::string& key, const std::string& preferred);
        bool isTaken(const std::string& name) const;
        void reserve(const std::string& name);

        bool operator==(const AttachmentNames&) const = default;
    };

    std::vector<std::string> orderedThreadIds;
    std::unordered_map<std::string, std::vector<MessageJob>> jobsByThread;

    // `messages` in the order the message repository returns a Smart Folder's messages; the jobs
    // share their records.
    explicit TreeSyncPlan(const MessageList& messages);

    static std::string uniqueStem(const std::string& stem, std::unordered_map<std::string, int>& counts);
    // Every path a message with this stem may own: both message file forms and the `.eml`.
    static std::vector<std::string> candidatePaths(std::string_view stem);
    static std::string threadFolder(const std::string& threadId);
    static AttachmentNames attachmentNames(const std::string& threadId, const TreeManifest& manifest,
                                           const std::vector<TreeAttachmentRefRecord>& refs,
                                           bool foldsCase = false);

    bool operator==(const TreeSyncPlan&) const = default;
};

// "report.pdf" numbered 2 is "report (2).pdf"; "notes" numbered 3 is "notes (3)". Never longer
// than a path component may be: the stem is shortened for the number, the extension kept.
std::string numberedName(std::string_view name, int number);

// The last path component of a relative path.
std::string lastComponent(std::string_view relativePath);

} // namespace corvane
