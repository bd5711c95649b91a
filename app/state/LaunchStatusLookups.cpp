/*
 * Finds the file of one message in one smart folder's tree, on a worker, and hands the awaited
 * answer back to the caller.
 */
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
    // A stored format that can't be parsed falls back to markdown.
    const MessageFormat format =
        messageFormatFromString(mapping.messageFormat).value_or(MessageFormat::markdown);
    // The closure holds its own copies, so it reads no member while on the worker.
    auto finding = workers_.run([pool = storage_.database()->dbPool(), mappingId = mapping.id,
                                 messageId = message.messageId, format]() -> std::optional<std::string> {
        // A failed lookup reads as no file.
        try {
            return TreeFileRepository(pool).messagePath(mappingId, messageId, format);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    });
    co_return co_await std::move(finding);
}

} // namespace corvane
