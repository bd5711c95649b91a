#include "app/actions/FolderPanels.h"

#include "app/platform/Alerts.h"
#include "app/state/UserActionPorts.h"
#include "app/state/UserActionState.h"
#include "app/state/WorkerPool.h"
#include "core/notify/AppLog.h"
#include "core/text/UnicodeText.h"
#include "core/tree/OutputFolderUsability.h"
#include "core/tree/OutputFolderValidator.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>

#include <cstdio>
#include <memory>

namespace corvane::FolderPanels {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// A name inside an alert's sentence, cut when long so the sentence still reads.
QString name(const std::string& value) {
    return text(unicode::shortenedName(value));
}

QString lastComponent(const std::filesystem::path& path) {
    return name(path.has_filename() ? path.filename().string() : path.parent_path().filename().string());
}

constexpr std::chrono::duration<double> slowPanel{0.25};

QString filesName(MessageFormat format) {
    return format == MessageFormat::html ? QStringLiteral("HTML files") : QStringLiteral("Markdown files");
}

} // namespace

QCoro::Task<std::optional<std::filesystem::path>>
choose(UserActionsState state, OpenPanel panel, std::optional<std::chrono::system_clock::time_point> since) {
    const auto start = since.value_or(state.clock.now());
    FolderChooser* chooser = state.ports.folderChooser;
    if (!chooser) {
        AppLog::write("open-panel: no folder chooser on this desktop");
        co_return std::nullopt;
    }
    auto promise = std::make_shared<QPromise<std::optional<std::filesystem::path>>>();
    QFuture<std::optional<std::filesystem::path>> chosen = promise->future();
    promise->start();
    chooser->begin(panel, [promise](std::optional<std::filesystem::path> path) {
        promise->addResult(std::move(path));
        promise->finish();
    });
    const std::chrono::duration<double> shownAfter = state.clock.now() - start;
    if (shownAfter > slowPanel) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", shownAfter.count());
        AppLog::write(LogMessage::of("open-panel: shown after ", std::string(seconds), "s"));
    }
    co_return co_await chosen;
}

QCoro::Task<bool> confirmRelocation(UserActionsState state, MappingRecord mapping,
                                    std::filesystem::path folder) {
    QPointer<QObject> alive(state.lifetime);
    const std::vector<MappingRecord> mappings = state.smartFolders.mappings();
    const std::filesystem::path storageRoot =
        state.storage.storagePaths() ? state.storage.storagePaths()->root : std::filesystem::path();
    auto refusing = state.workers.run([folder, storageRoot]() -> std::optional<std::string> {
        if (storageRoot.empty()) {
            return std::nullopt;
        }
        const auto refusal = OutputFolderUsability::check(folder, storageRoot);
        return refusal ? std::optional<std::string>(refusal->what()) : std::nullopt;
    });
    const std::optional<std::string> refusal = co_await std::move(refusing);
    if (!alive) {
        co_return false;
    }
    if (refusal) {
        state.reports.postReport(mapping.displayName + " can\u2019t use that folder", *refusal,
                                 NotificationSubject::smartFolder(mapping.id),
                                 NotificationAction::chooseFolder(mapping.id), "relocate:" + mapping.id);
        co_return false;
    }
    auto planning = state.workers.run(
        [mapping, folder, mappings] { return OutputFolderRelocation::plan(mapping, folder, mappings); });
    const auto plan = co_await std::move(planning);
    if (!alive) {
        co_return false;
    }
    switch (plan.kind) {
    case OutputFolderRelocation::Kind::unchanged:
        co_return true;
    case OutputFolderRelocation::Kind::conflict:
        state.reports.postReport(mapping.displayName + " can\u2019t use that folder", plan.error().what(),
                                 NotificationSubject::smartFolder(mapping.id),
                                 NotificationAction::chooseFolder(mapping.id), "relocate:" + mapping.id);
        co_return false;
    case OutputFolderRelocation::Kind::move:
        break;
    }
    auto asking = confirmMove(state, mapping, folder);
    if (!co_await std::move(asking) || !alive) {
        co_return false;
    }
    co_return confirmUseOfNonEmptyFolder(
        state, folder, messageFormatFromString(mapping.messageFormat).value_or(MessageFormat::markdown),
        plan.existingItems);
}

QCoro::Task<bool> confirmMove(UserActionsState state, MappingRecord mapping, std::filesystem::path folder) {
    QPointer<QObject> alive(state.lifetime);
    struct Looked {
        bool sameFolder = false;
        bool oldFolderRemains = false;
    };
    auto looking = state.workers.run([mapping, folder] {
        std::error_code error;
        return Looked{mapping.outputPath && OutputFolderValidator::isSameFolder(*mapping.outputPath, folder),
                      // A folder that was moved or deleted leaves no files behind.
                      mapping.outputPath && std::filesystem::is_directory(*mapping.outputPath, error)};
    });
    const Looked looked = co_await std::move(looking);
    if (!alive) {
        co_return false;
    }
    if (looked.sameFolder) {
        co_return true;
    }
    Alerts* alerts = state.ports.alerts;
    if (!alerts) {
        co_return false;
    }
    Alert alert;
    alert.message = QObject::tr("Move \u201c%1\u201d to \u201c%2\u201d?")
                        .arg(name(mapping.displayName), lastComponent(folder));
    alert.informative = QObject::tr("Corvane will write this Smart Folder\u2019s files to %1 from now on.")
                            .arg(text(folder.string()));
    if (looked.oldFolderRemains) {
        alert.informative +=
            QObject::tr(" Files already in %1 are left where they are.").arg(text(*mapping.outputPath));
    }
    alert.buttons = {QObject::tr("Move"), QObject::tr("Cancel")};
    co_return alerts->run(alert) == 0;
}

bool confirmUseOfNonEmptyFolder(const UserActionsState& state, const std::filesystem::path& folder,
                                MessageFormat format,
                                const std::optional<std::vector<std::string>>& existingItems) {
    const std::vector<std::string> entries =
        existingItems ? *existingItems : OutputFolderValidator::visibleEntries(folder);
    if (entries.empty()) {
        return true;
    }
    Alerts* alerts = state.ports.alerts;
    if (!alerts) {
        return false;
    }
    Alert alert;
    alert.style = Alert::Style::warning;
    alert.message = QObject::tr("This folder isn\u2019t empty");
    alert.informative =
        QObject::tr("\u201c%1\u201d already contains %2 item%3. Corvane will add its own read-only "
                    "%4 alongside them.")
            .arg(lastComponent(folder))
            .arg(entries.size())
            .arg(entries.size() == 1 ? QString() : QStringLiteral("s"))
            .arg(filesName(format));
    alert.buttons = {QObject::tr("Use Anyway"), QObject::tr("Cancel")};
    return alerts->run(alert) == 0;
}

} // namespace corvane::FolderPanels
