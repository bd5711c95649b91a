#include "app/actions/SmartFolderActions.h"

#include "app/platform/FileManagerReveal.h"
#include "app/state/CoroutineFailure.h"
#include "app/state/Downloads.h"
#include "app/state/ErrorText.h"
#include "app/state/SyncController.h"
#include "app/state/SyncStatus.h"
#include "app/state/UserActionPorts.h"
#include "app/state/UserActionState.h"
#include "app/state/WorkerPool.h"
#include "core/model/MappingRule.h"
#include "core/notify/CorvaneAppError.h"
#include "core/notify/NotificationSettler.h"
#include "core/notify/SyncIssue.h"
#include "core/storage/CacheEvictor.h"
#include "core/storage/MappingRepository.h"
#include "core/text/FilenameSanitizer.h"
#include "core/text/UnicodeText.h"
#include "core/tree/FolderBookmarks.h"
#include "core/tree/OutputFolderAccess.h"
#include "core/tree/OutputFolderUsability.h"
#include "core/tree/OutputFolderValidator.h"
#include "core/tree/TreeFileRepository.h"

#include <QPointer>

#include <stdexcept>

namespace corvane {

namespace {

std::int64_t nowSeconds(const UserActionsState& state) {
    return std::chrono::duration_cast<std::chrono::seconds>(state.clock.now().time_since_epoch()).count();
}

std::string attachmentsModeText(AttachmentsMode mode) {
    return std::string(toString(mode == AttachmentsMode::extracted ? AttachmentsMode::extracted
                                                                   : AttachmentsMode::metadataOnly));
}

// A bookmark that could not be made.
class BookmarkError : public CorvaneError {
public:
    explicit BookmarkError(const std::filesystem::path& folder)
        : CorvaneError("Corvane couldn\u2019t remember the folder \u201c" + folder.filename().string() +
                       "\u201d. Choose it again.") {}
};

// What the editor's settings say of a stored Smart Folder, marked syncing until its next write.
void applySettings(MappingRecord& record, const SmartFolderSettings& settings) {
    record.ruleJSON = settings.ruleJSON;
    record.displayName = SmartFolderActions::storedName(settings.displayName, settings.label.name);
    record.status = std::string(toString(MappingStatus::syncing));
    record.layout = std::string(toString(MappingLayout::markdownFiles));
    if (settings.outputFolder) {
        record.outputPath = settings.outputFolder->string();
    }
    record.attachmentsMode = attachmentsModeText(settings.attachmentsMode);
    record.attachmentTypes = settings.attachmentTypes;
    record.excludeInlineImages = settings.excludeInlineImages;
    record.includeRawEml = settings.includeRawEml;
    record.messageFormat = std::string(toString(settings.messageFormat));
    if (settings.summaries) {
        record.summarizePresetId = settings.summaries->presetId;
        record.autoSummarize = settings.summaries->autoSummarize && settings.summaries->presetId.has_value();
    }
}

} // namespace

std::string SmartFolderActions::labelKey(const LabelRecord& label) {
    return label.accountId + "\x1f" + label.labelId;
}

std::string SmartFolderActions::storedName(const std::optional<std::string>& displayName,
                                           const std::string& labelName) {
    std::string fallback = unicode::trimWhitespaceAndNewlines(labelName);
    if (fallback.empty()) {
        fallback = "Corvane";
    }
    const std::string requested =
        displayName ? unicode::trimWhitespaceAndNewlines(*displayName) : std::string();
    if (requested.empty()) {
        return FilenameSanitizer::sanitize(fallback, "Corvane");
    }
    std::string last = requested;
    std::size_t start = 0;
    while (start <= requested.size()) {
        const std::size_t slash = requested.find('/', start);
        const std::size_t end = slash == std::string::npos ? requested.size() : slash;
        if (end > start) {
            last = requested.substr(start, end - start);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return FilenameSanitizer::sanitize(last, fallback);
}

bool SmartFolderActions::isCurrentFolder(const MappingRecord& mapping, const std::filesystem::path& folder) {
    return mapping.outputPath && OutputFolderValidator::comparisonKey(*mapping.outputPath) ==
                                     OutputFolderValidator::comparisonKey(folder);
}

void SmartFolderActions::store(const std::shared_ptr<DatabasePool>& pool, const MappingRecord& record,
                               bool movesFolder) {
    if (movesFolder) {
        TreeFileRepository(pool).storeInNewFolder(record);
    } else {
        MappingRepository(pool).upsert(record);
    }
}

Bytes SmartFolderActions::bookmarkForOutputFolder(const std::shared_ptr<DatabasePool>& pool,
                                                  const std::filesystem::path& storageRoot,
                                                  const std::filesystem::path& folder,
                                                  const std::optional<std::string>& mappingId) {
    OutputFolderUsability::require(folder, storageRoot);
    OutputFolderValidator::validate(folder, mappingId, MappingRepository(pool).fetchAll());
    const auto bookmark = FolderBookmarks::live().create(folder);
    if (!bookmark) {
        throw BookmarkError(folder);
    }
    return *bookmark;
}

QCoro::Task<std::optional<std::string>> SmartFolderActions::create(SmartFolderSettings settings) {
    const std::string key = labelKey(settings.label);
    if (state_.smartFolders.creatingLabelKeys().contains(key)) {
        co_return std::nullopt;
    }
    state_.smartFolders.editCreatingLabelKeys([&](auto& keys) { keys.insert(key); });
    QPointer<QObject> state(state_.lifetime);
    std::exception_ptr error;
    std::optional<MappingRecord> created;
    const std::string id = MappingIdentity::stableId(settings.label.accountId, settings.label.labelId);
    bool marked = false;
    auto fallible = [&]() -> QCoro::Task<> {
        const auto database = state_.storage.database();
        if (!database || !state_.storage.storagePaths()) {
            throw CorvaneAppError::databaseUnavailable();
        }
        MappingRecord record;
        record.id = id;
        record.providerItemId = MappingIdentity::legacyProviderItemId(id);
        record.materializationPolicy = std::string(toString(MaterializationPolicy::onOpen));
        record.keepDownloaded = false;
        record.hardened = false;
        applySettings(record, settings);
        record.createdAt = nowSeconds(state_);

        state_.syncStatus.editSyncingMappingIds([&](auto& ids) { ids.insert(id); });
        marked = true;
        auto storing =
            state_.workers.run([pool = database->dbPool(), root = state_.storage.storagePaths()->root,
                                folder = settings.outputFolder, record]() mutable {
                if (MappingRepository(pool).fetch(record.id)) {
                    return std::optional<MappingRecord>();
                }
                if (folder) {
                    record.outputPathBookmark = bookmarkForOutputFolder(pool, root, *folder, std::nullopt);
                }
                // A Smart Folder removed earlier under this id (same label) left its record of
                // written files behind; it names files of another folder, never of this one.
                store(pool, record, true);
                return std::optional(record);
            });
        created = co_await std::move(storing);
    };
    error = co_await failureOf(fallible);
    if (!state) {
        co_return std::nullopt;
    }
    std::optional<std::string> result;
    if (error) {
        state_.reports.postReport("Couldn\u2019t create the Smart Folder", errorDescription(error),
                                  NotificationSubject::app(), std::nullopt, std::string(saveReportKey));
    } else if (!created) {
        result = id;
    } else {
        // Stored as "syncing", the Smart Folder gets its full sync now or at the next start; a
        // reload that fails is reported as the snapshot's failure and stops nothing.
        co_await state_.reload.reload();
        if (!state) {
            co_return std::nullopt;
        }
        state_.reports.dismissReport(std::string(saveReportKey));
        state_.reload.sync().syncSmartFolder(*created);
        marked = false; // the sync takes it out of the set when it ends
        result = created->id;
    }
    if (marked) {
        state_.syncStatus.editSyncingMappingIds([&](auto& ids) { ids.erase(id); });
    }
    state_.smartFolders.editCreatingLabelKeys([&](auto& keys) { keys.erase(key); });
    co_return result;
}

QCoro::Task<std::optional<std::string>> SmartFolderActions::save(SmartFolderSettings settings,
                                                                 MappingRecord current) {
    QPointer<QObject> state(state_.lifetime);
    std::exception_ptr error;
    MappingRecord record = current;
    bool marked = false;
    auto fallible = [&]() -> QCoro::Task<> {
        const auto database = state_.storage.database();
        if (!database || !state_.storage.storagePaths()) {
            throw CorvaneAppError::databaseUnavailable();
        }
        applySettings(record, settings);
        state_.syncStatus.editSyncingMappingIds([&](auto& ids) { ids.insert(record.id); });
        marked = true;
        auto storing =
            state_.workers.run([pool = database->dbPool(), root = state_.storage.storagePaths()->root,
                                folder = settings.outputFolder, current, record]() mutable {
                const bool movesFolder = folder && !isCurrentFolder(current, *folder);
                if (folder) {
                    record.outputPathBookmark = bookmarkForOutputFolder(pool, root, *folder, current.id);
                }
                store(pool, record, movesFolder);
                return record;
            });
        record = co_await std::move(storing);
    };
    error = co_await failureOf(fallible);
    if (!state) {
        co_return std::nullopt;
    }
    if (error) {
        if (marked) {
            state_.syncStatus.editSyncingMappingIds([&](auto& ids) { ids.erase(record.id); });
        }
        state_.reports.postReport("Couldn\u2019t save " + current.displayName, errorDescription(error),
                                  NotificationSubject::smartFolder(current.id), std::nullopt,
                                  std::string(saveReportKey));
        co_return std::nullopt;
    }
    co_await state_.reload.reload();
    if (!state) {
        co_return std::nullopt;
    }
    state_.reports.dismissReport(std::string(saveReportKey));
    state_.reload.sync().syncSmartFolder(record);
    co_return record.id;
}

QCoro::Task<> SmartFolderActions::relocate(MappingRecord mapping, std::filesystem::path folder) {
    QPointer<QObject> state(state_.lifetime);
    std::exception_ptr error;
    MappingRecord record = mapping;
    auto fallible = [&]() -> QCoro::Task<> {
        const auto database = state_.storage.database();
        if (!database || !state_.storage.storagePaths()) {
            throw CorvaneAppError::databaseUnavailable();
        }
        record.outputPath = folder.string();
        record.status = std::string(toString(MappingStatus::syncing));
        auto storing =
            state_.workers.run([pool = database->dbPool(), root = state_.storage.storagePaths()->root, folder,
                                mapping, record]() mutable {
                record.outputPathBookmark = bookmarkForOutputFolder(pool, root, folder, mapping.id);
                store(pool, record, !isCurrentFolder(mapping, folder));
                return record;
            });
        record = co_await std::move(storing);
    };
    error = co_await failureOf(fallible);
    if (!state) {
        co_return;
    }
    if (error) {
        state_.reports.postReport("Couldn\u2019t move " + mapping.displayName + " to that folder",
                                  errorDescription(error), NotificationSubject::smartFolder(mapping.id),
                                  NotificationAction::chooseFolder(mapping.id), "relocate:" + mapping.id);
        co_return;
    }
    state_.folderAccess.editMissingOutputFolderMappingIds([&](auto& ids) { ids.erase(mapping.id); });
    // Fixed: the problem goes now, not only after the sync and the settling delay.
    state_.notifications.notificationSettler().forget(SyncIssue::Kind::folderMissing(mapping.id).id());
    state_.notifications.refreshNotifications();
    co_await state_.reload.reload();
    if (!state) {
        co_return;
    }
    state_.reports.dismissReport("relocate:" + mapping.id);
    auto syncing = state_.reload.sync().syncSmartFolder(record);
    co_await std::move(syncing);
}

QCoro::Task<> SmartFolderActions::rename(MappingRecord mapping, std::string name) {
    const std::string trimmed = unicode::trimWhitespaceAndNewlines(name);
    if (trimmed.empty() || trimmed == mapping.displayName) {
        co_return;
    }
    QPointer<QObject> state(state_.lifetime);
    auto fallible = [&]() -> QCoro::Task<> {
        const auto database = state_.storage.database();
        if (!database) {
            throw CorvaneAppError::databaseUnavailable();
        }
        auto renaming = state_.workers.run([pool = database->dbPool(), id = mapping.id, trimmed] {
            MappingRepository(pool).updateDisplayName(id, trimmed);
        });
        co_await std::move(renaming);
    };
    std::exception_ptr error = co_await failureOf(fallible);
    if (!state) {
        co_return;
    }
    if (error) {
        state_.reports.postReport("Couldn\u2019t rename " + mapping.displayName, errorDescription(error),
                                  NotificationSubject::smartFolder(mapping.id), std::nullopt,
                                  "rename:" + mapping.id);
        co_return;
    }
    state_.reports.dismissReport("rename:" + mapping.id);
    state_.reload.requestReload();
}

QCoro::Task<> SmartFolderActions::reloadReportingFailure(std::string title, NotificationSubject subject) {
    QPointer<QObject> state(state_.lifetime);
    const RefreshResult reloaded = co_await state_.reload.refreshSnapshot();
    if (state && reloaded.failed()) {
        state_.reports.postReport(title, errorDescription(reloaded.error), subject, std::nullopt,
                                  std::nullopt);
        co_await state_.reload.refreshSnapshot();
    }
}

QCoro::Task<> SmartFolderActions::remove(MappingRecord mapping) {
    if (state_.smartFolders.removingMappingIds().contains(mapping.id)) {
        co_return;
    }
    state_.smartFolders.editRemovingMappingIds([&](auto& ids) { ids.insert(mapping.id); });
    QPointer<QObject> state(state_.lifetime);
    const std::string title = "Couldn\u2019t remove " + mapping.displayName;
    const auto subject = NotificationSubject::smartFolder(mapping.id);
    auto fallible = [&]() -> QCoro::Task<> {
        const auto database = state_.storage.database();
        if (!database) {
            throw CorvaneAppError::databaseUnavailable();
        }
        auto removing = state_.workers.run(
            [pool = database->dbPool(), id = mapping.id] { MappingRepository(pool).remove(id); });
        co_await std::move(removing);
    };
    std::exception_ptr error = co_await failureOf(fallible);
    if (!state) {
        co_return;
    }
    if (error) {
        state_.reports.postReport(title, errorDescription(error), subject, std::nullopt, std::nullopt);
        co_await state_.reload.refreshSnapshot();
    } else {
        auto reloading = reloadReportingFailure(title, subject);
        co_await std::move(reloading);
    }
    if (!state) {
        co_return;
    }
    const bool listed =
        std::any_of(state_.smartFolders.mappings().begin(), state_.smartFolders.mappings().end(),
                    [&](const MappingRecord& listedMapping) { return listedMapping.id == mapping.id; });
    if (!listed) {
        state_.notifications.editNotificationCentre(
            [&](NotificationCentre& centre) { centre.forget(subject); });
    }
    state_.smartFolders.editRemovingMappingIds([&](auto& ids) { ids.erase(mapping.id); });
}

QCoro::Task<> SmartFolderActions::revealInFinder(MappingRecord mapping) {
    if (mapping.layout == toString(MappingLayout::markdownFiles) && mapping.outputPath) {
        const auto access = OutputFolderAccess::open(*mapping.outputPath, mapping.outputPathBookmark);
        if (FileManagerReveal* fileManager = state_.ports.fileManager) {
            fileManager->reveal(access.url());
        }
        state_.reports.dismissReport("reveal:" + mapping.id);
        access.stopAccessing();
        co_return;
    }
    state_.reports.postReport(mapping.displayName + " has no folder on your computer",
                              "Choose one to see its files in Files.",
                              NotificationSubject::smartFolder(mapping.id),
                              NotificationAction::editSmartFolder(mapping.id), "reveal:" + mapping.id);
}

QCoro::Task<> SmartFolderActions::removeDownloads() {
    std::vector<std::string> marked;
    for (const auto& mapping : state_.smartFolders.mappings()) {
        marked.push_back(mapping.id);
    }
    state_.downloads.editEvictingMappingIds([&](auto& ids) { ids.insert(marked.begin(), marked.end()); });
    QPointer<QObject> state(state_.lifetime);
    const std::string title = "Couldn\u2019t remove downloads";
    auto fallible = [&]() -> QCoro::Task<> {
        const auto database = state_.storage.database();
        if (!database || !state_.storage.storagePaths()) {
            throw CorvaneAppError::databaseUnavailable();
        }
        auto evicting = state_.workers.run(
            [pool = database->dbPool(), paths = *state_.storage.storagePaths(), clock = &state_.clock] {
                CacheEvictor(pool, paths, *clock).removeDownloadedCopies();
            });
        co_await std::move(evicting);
    };
    std::exception_ptr error = co_await failureOf(fallible);
    if (!state) {
        co_return;
    }
    if (error) {
        state_.reports.postReport(title, errorDescription(error), NotificationSubject::app(), std::nullopt,
                                  std::nullopt);
        co_await state_.reload.refreshSnapshot();
    } else {
        auto reloading = reloadReportingFailure(title, NotificationSubject::app());
        co_await std::move(reloading);
    }
    if (state) {
        state_.downloads.editEvictingMappingIds([&](auto& ids) {
            for (const auto& id : marked) {
                ids.erase(id);
            }
        });
    }
}

} // namespace corvane
