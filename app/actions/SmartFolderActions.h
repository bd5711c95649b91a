#pragma once

#include "app/state/UserActionState.h"
#include "core/model/Records.h"
#include "core/notify/NotificationSubject.h"

#include <QCoroTask>

#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class AppDatabase;
class DatabasePool;

// What the editor hands over to create or save a Smart Folder.
struct SmartFolderSettings {
    struct Summaries {
        std::optional<std::string> presetId;
        bool autoSummarize = false;
        bool operator==(const Summaries&) const = default;
    };

    // The rule's first label: the new Smart Folder's identity and its fallback name.
    LabelRecord label;
    std::string ruleJSON;
    std::optional<std::string> displayName;
    // Absent: no folder (create) or the current one (save).
    std::optional<std::filesystem::path> outputFolder;
    MessageFormat messageFormat = MessageFormat::markdown;
    AttachmentsMode attachmentsMode = AttachmentsMode::metadataOnly;
    std::string attachmentTypes;
    bool excludeInlineImages = false;
    bool includeRawEml = false;
    // Absent: none (create) or unchanged (save).
    std::optional<Summaries> summaries;

    bool operator==(const SmartFolderSettings&) const = default;
};

// The one way the application changes Smart Folders. Made by UserActions on first use; every
// operation runs on the GUI thread, never throws, and reports each failure as an in-app
// notification. None moves, copies or deletes a file in an output folder. A create, save or move
// is done once its row is stored: the row says "syncing" until its sync has run, so a reload
// that fails afterwards, a quit or a crash never leaves it without that sync.
class SmartFolderActions {
public:
    explicit SmartFolderActions(const UserActionsState& state) : state_(state) {}

    const UserActionsState& state() const { return state_; }

    // The new (or already existing) Smart Folder's id; nothing when a create of the same label
    // runs already or the create failed.
    QCoro::Task<std::optional<std::string>> create(SmartFolderSettings settings);
    // The id after a successful save, nothing after a failure.
    QCoro::Task<std::optional<std::string>> save(SmartFolderSettings settings, MappingRecord current);
    // Stores the new folder and syncs the Smart Folder into it; files already written stay.
    QCoro::Task<> relocate(MappingRecord mapping, std::filesystem::path folder);
    // Stores the trimmed name as typed; blank or unchanged names do nothing.
    QCoro::Task<> rename(MappingRecord mapping, std::string name);
    QCoro::Task<> remove(MappingRecord mapping);
    // Shows the output folder in the file manager.
    QCoro::Task<> revealInFinder(MappingRecord mapping);
    // Deletes every downloaded raw message copy.
    QCoro::Task<> removeDownloads();

    // "Work/Receipts" gives "Receipts"; blank names take the label's; file-name rules apply.
    static std::string storedName(const std::optional<std::string>& displayName,
                                  const std::string& labelName);
    // The account id, U+001F and the label id.
    static std::string labelKey(const LabelRecord& label);

    static constexpr std::string_view saveReportKey = "save-smart-folder";

private:
    // On a worker: refuses a folder that can never work, validates it against every other Smart
    // Folder and makes its bookmark.
    static Bytes bookmarkForOutputFolder(const std::shared_ptr<DatabasePool>& pool,
                                         const std::filesystem::path& storageRoot,
                                         const std::filesystem::path& folder,
                                         const std::optional<std::string>& mappingId);
    // Whether the folder is the Smart Folder's current output folder (same comparison key).
    static bool isCurrentFolder(const MappingRecord& mapping, const std::filesystem::path& folder);
    // Stores the record; when it writes into another folder than before, also drops, in the same
    // transaction, the record of the files written for it: the rows name files of the old folder,
    // and in the new one they would let the tree writer replace or prune the user's files at the
    // same paths.
    static void store(const std::shared_ptr<DatabasePool>& pool, const MappingRecord& record,
                      bool movesFolder);
    // Awaits one reload; on failure reports `title` with its error and awaits one more.
    QCoro::Task<> reloadReportingFailure(std::string title, NotificationSubject subject);

    UserActionsState state_;
};

} // namespace corvane
