/*
 * Turns the three ids into a map of strings and back; both directions must keep the same keys, or
 * `decoded` refuses what `encoded` made.
 */
#include "app/state/ThreadWindowValue.h"

namespace corvane {

QVariantMap ThreadWindowValue::encoded() const {
    return {{"mappingId", QString::fromStdString(mappingId)},
            {"accountId", QString::fromStdString(accountId)},
            {"threadId", QString::fromStdString(threadId)}};
}

std::optional<ThreadWindowValue> ThreadWindowValue::decoded(const QVariantMap& record) {
    ThreadWindowValue value;
    // Each key is paired with a pointer into `value`, so one type check serves all three. An empty
    // string passes.
    for (auto [key, field] :
         {std::pair{"mappingId", &value.mappingId}, std::pair{"accountId", &value.accountId},
          std::pair{"threadId", &value.threadId}}) {
        const auto found = record.find(QString::fromLatin1(key));
        if (found == record.end() || found->typeId() != QMetaType::QString) {
            return std::nullopt;
        }
        *field = found->toString().toStdString();
    }
    return value;
}

} // namespace corvane
