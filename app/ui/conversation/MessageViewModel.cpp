/*
 * Keeps one message's summary, file path and loaded document in step with the application's state.
 * Signals from that state lead to refresh, which compares the summary and a key of everything the
 * read depends on, and starts a read when the key or the database changed. The path lookup and
 * file load run on a worker, and the result comes back through apply, which emits changed only for
 * a real difference. A generation number ties each result to the read that was started last.
 */
#include "app/ui/conversation/MessageViewModel.h"

#include "app/state/Conversation.h"
#include "app/state/LaunchStatus.h"
#include "app/state/WorkerPool.h"
#include "app/ui/kit/ConversationDateText.h"
#include "core/platform/Clock.h"
#include "core/storage/AppDatabase.h"
#include "core/tree/TreeFileRepository.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>

#include <functional>

namespace corvane {
namespace {

// Made outside the coroutine: g++ 12 mishandles lambdas with captures inside one.
std::function<MessageViewModel::ReadResult()> pathAndFileRead(std::shared_ptr<DatabasePool> pool,
                                                              MessageViewModel::ReadKey key, bool keyChanged,
                                                              std::optional<std::string> previousPath) {
    // The closure owns copies of all it needs and never touches the model, which may change or be
    // destroyed while a worker runs it.
    return [pool = std::move(pool), key = std::move(key), keyChanged,
            previousPath = std::move(previousPath)]() -> MessageViewModel::ReadResult {
        std::optional<std::string> path;
        if (pool) {
            try {
                // An unknown format string falls back to markdown.
                const MessageFormat format =
                    messageFormatFromString(key.messageFormat).value_or(MessageFormat::markdown);
                path = TreeFileRepository(pool).messagePath(key.mappingId, key.messageId, format);
            } catch (const std::exception&) {
                // A failed lookup counts as having no path, so it ends in the states below rather
                // than as an exception in the coroutine.
                path = std::nullopt;
            }
        }
        // With the same key, an equal path, or none both times, ends the read before any file is
        // opened.
        if (!keyChanged && path == previousPath) {
            return {path, {}, true};
        }
        if (!path) {
            return {path,
                    MessageFileLoad::of(key.locked ? MessageFileLoad::State::needsAccess
                                                   : MessageFileLoad::State::notWritten),
                    false};
        }
        // The output path is set here: startRead returns early without one, and the key is taken
        // from the same mapping just before.
        return {path, MessageFileLoad::load(*key.outputPath, key.bookmark, *path), false};
    };
}

} // namespace

MessageViewModel::MessageViewModel(LaunchStatus& launchStatus, const Clock& clock, MessageRecord message,
                                   MappingRecord mapping, QObject* parent)
    : QObject(parent), launchStatus_(launchStatus), clock_(clock), message_(std::move(message)),
      mapping_(std::move(mapping)) {
    connect(&launchStatus_.summaries(), &Summaries::summariesByMappingChanged, this,
            [this] { refresh(false); });
    connect(&launchStatus_.syncStatus(), &SyncStatus::writingFilesMappingIdsChanged, this,
            [this] { refresh(false); });
    connect(&launchStatus_.outputFolders(), &OutputFolders::outputFolderAccessNeededMappingIdsChanged, this,
            [this] { refresh(false); });
    // The key holds nothing about the database itself, so this signal has to ask for a read
    // explicitly.
    connect(&launchStatus_.storage(), &StorageState::databaseChanged, this, [this] { refresh(true); });
    // Set before the first refresh, which then sees no summary change but still reads, as no key
    // is stored yet.
    summary_ = summary();
    refresh(false);
}

MessageViewModel::~MessageViewModel() = default;

void MessageViewModel::setMapping(MappingRecord mapping) {
    if (mapping == mapping_) {
        return;
    }
    mapping_ = std::move(mapping);
    refresh(false);
}

// Gives nothing when the mapping has no summaries at all; otherwise the choice is left to
// Conversation.
std::optional<std::string> MessageViewModel::summary() const {
    const auto& summaries = launchStatus_.summaries().summariesByMapping();
    const auto forMapping = summaries.find(mapping_.id);
    if (forMapping == summaries.end()) {
        return std::nullopt;
    }
    return Conversation::summaryText(message_, forMapping->second);
}

// Returns the values of the first property with this key, and an empty list when the file is not
// loaded or lacks it.
std::vector<std::string> MessageViewModel::propertyValues(const std::string& key) const {
    if (load_.state != MessageFileLoad::State::loaded) {
        return {};
    }
    for (const auto& property : load_.document->properties) {
        if (property.key == key) {
            return property.values;
        }
    }
    return {};
}

// Whether the mapping's files are being written is part of the key, so the start and the end of
// writing each cause a new read.
MessageViewModel::ReadKey MessageViewModel::readKey() const {
    return {mapping_.id,
            message_.messageId,
            mapping_.outputPath,
            mapping_.outputPathBookmark,
            mapping_.messageFormat,
            launchStatus_.syncStatus().writingFilesMappingIds().contains(mapping_.id),
            launchStatus_.outputFolders().outputFolderAccessNeededMappingIds().contains(mapping_.id)};
}

// The summary is handled apart from the file, so a new summary alone emits changed without a read.
// When both change, listeners may hear changed twice: here and when the read is applied.
void MessageViewModel::refresh(bool databaseChanged) {
    std::optional<std::string> summary = this->summary();
    const bool summaryChanged = summary != summary_;
    summary_ = std::move(summary);
    ReadKey key = readKey();
    const bool keyChanged = !key_ || !(key == *key_);
    // Stored before startRead, which copies the key from this member.
    key_ = std::move(key);
    if (keyChanged || databaseChanged) {
        startRead(keyChanged);
    }
    if (summaryChanged) {
        Q_EMIT changed();
    }
}

void MessageViewModel::startRead(bool keyChanged) {
    // Counted up even when there is no folder, so a read still running from before cannot replace
    // the noFolder state: started as 1, it finds 2 and is dropped.
    const std::uint64_t generation = ++generation_;
    if (!mapping_.outputPath) {
        relativePath_.reset();
        apply({std::nullopt, MessageFileLoad::of(MessageFileLoad::State::noFolder), false});
        return;
    }
    ++readsStarted_;
    const auto& database = launchStatus_.storage().database();
    // The lambda captures nothing and takes its data as parameters, because those live in the
    // coroutine's frame while the lambda object itself is gone after this statement. The guarded
    // pointer turns null if the model is destroyed during the wait.
    [](QPointer<MessageViewModel> model, WorkerPool& workers, std::uint64_t generation,
       std::function<ReadResult()> read) -> QCoro::Task<> {
        ReadResult result = co_await workers.run(std::move(read));
        // A newer key started another read meanwhile: this one is stale.
        if (model && model->generation_ == generation) {
            model->apply(std::move(result));
        }
    }(this, launchStatus_.workers(), generation,
                                         pathAndFileRead(database ? database->dbPool() : nullptr, *key_,
                                                         keyChanged, relativePath_));
}

void MessageViewModel::apply(ReadResult result) {
    // An unchanged result carries an empty load, which must not replace the current one.
    if (result.unchanged) {
        return;
    }
    // Compared before the moves below overwrite the old values.
    const bool changedNow = !(result.load == load_) || result.relativePath != relativePath_;
    relativePath_ = std::move(result.relativePath);
    load_ = std::move(result.load);
    if (changedNow) {
        Q_EMIT changed();
    }
}

QString MessageViewModel::dateText() const {
    if (!message_.internalDate) {
        return {};
    }
    // The date is stored as seconds since the epoch and shown in local time, as is the clock's
    // time, so both years are local ones.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(*message_.internalDate);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count());
    // In an English locale with the clock in 2024, 5 March 2024 starts as "Tue 5 Mar" and 5 March
    // 2023 as "5 Mar 2023"; the time follows after a comma.
    const QLocale locale;
    const QString day = date.date().year() == now.date().year() ? locale.toString(date, "ddd d MMM")
                                                                : locale.toString(date, "d MMM yyyy");
    return day + ", " + shortTimeText(date.time(), locale);
}

// Uses the locale's long date whatever the current year, so it needs no clock; without a date it
// is empty.
QString MessageViewModel::dateHelp() const {
    if (!message_.internalDate) {
        return {};
    }
    const QDateTime date = QDateTime::fromSecsSinceEpoch(*message_.internalDate);
    const QLocale locale;
    return locale.toString(date.date(), QLocale::LongFormat) + " " + shortTimeText(date.time(), locale);
}

} // namespace corvane
