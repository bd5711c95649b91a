/*
 * Moves the mail lists out of a snapshot into observed fields, and looks up a message's file path
 * on a worker. The four maps are handed over as movable values, so a caller of publish() must not
 * rely on their contents afterwards.
 */
#include "app/state/MailLists.h"

#include "app/state/PublishIfReplaced.h"
#include "app/state/StorageState.h"
#include "app/state/WorkerPool.h"
#include "core/tree/TreeFileRepository.h"

#include <utility>

namespace corvane {

void MailLists::publish(AppSnapshot& snapshot) {
    setMessageCountsByLabel(std::move(snapshot.messageCountsByLabel));
    setMessageCountsByMapping(std::move(snapshot.messageCountsByMapping));
    publishIfReplaced(*this, messagesByMapping_, std::move(snapshot.messagesByMapping),
                      &MailLists::messagesByMappingChanged, workers_);
    publishIfReplaced(*this, conversationsByMapping_, std::move(snapshot.conversationsByMapping),
                      &MailLists::conversationsByMappingChanged, workers_);
}

QCoro::Task<std::optional<std::string>> MailLists::messageFilePath(MessageRecord message,
                                                                   MappingRecord mapping) const {
    if (!storage_.database()) {
        co_return std::nullopt;
    }
    // A format text that is not recognized falls back to markdown, so the lookup still runs.
    const MessageFormat format =
        messageFormatFromString(mapping.messageFormat).value_or(MessageFormat::markdown);
    // The task holds its own pool handle, ids and format, so it needs neither this object nor the
    // records while it runs.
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

} // namespace corvane
