#include "app/state/LaunchStatus.h"
#include "app/state/WorkerPool.h"
#include "core/tree/TreeFileRepository.h"

#include <algorithm>

namespace corvane {

QCoro::Task<std::optional<std::string>> LaunchStatus::messageFilePath(MessageRecord message,
                                                                      MappingRecord mapping) const {
    if (!storage_.database()) {
        co_return std::nullopt;
    }
    const MessageFormat format =
        messageFormatFromString(mapping.messageFormat).value_or(MessageFormat::markdown);
    auto finding = workers_.run([pool = storage_.database()->dbPool(), mappingId = mapping.id,
                                 messageId = message.messageId, format]() -> std::optional<std::string> {
        try {
            return TreeFileRepository(pool).messagePath(mappingId, messageId, format);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    co_return co_await std::move(finding);
}

namespace {

// The first kept notification that `preferred` accepts, else the first kept one.
template <class Keep, class Prefer>
std::optional<AppNotification> pick(const std::vector<AppNotification>& notifications, Keep keep,
                                    Prefer preferred) {
    const AppNotification* first = nullptr;
    for (const auto& notification : notifications) {
        if (!keep(notification)) {
            continue;
        }
        if (preferred(notification)) {
            return notification;
        }
        first = first ? first : &notification;
    }
    return first ? std::optional<AppNotification>(*first) : std::nullopt;
}

} // namespace

std::optional<AppNotification> LaunchStatus::notificationForAccount(const std::string& accountId) const {
    return pick(
        notifications_,
        [&](const AppNotification& notification) {
            return notification.subject == NotificationSubject::account(accountId);
        },
        [](const AppNotification& notification) { return notification.isDismissible(); });
}

std::optional<AppNotification> LaunchStatus::notificationForSmartFolder(const std::string& mappingId) const {
    return pick(
        notifications_,
        [&](const AppNotification& notification) {
            const auto& ids = notification.mappingIds;
            return std::find(ids.begin(), ids.end(), mappingId) != ids.end();
        },
        [](const AppNotification& notification) { return !notification.isDismissible(); });
}

std::optional<AppNotification> LaunchStatus::notificationAffecting(const MappingRecord& mapping) const {
    if (auto own = notificationForSmartFolder(mapping.id)) {
        return own;
    }
    for (const auto& accountId : mapping.accountIds()) {
        if (auto ofAccount = notificationForAccount(accountId)) {
            return ofAccount;
        }
    }
    return std::nullopt;
}

} // namespace corvane
