#pragma once

#include "app/state/AppSnapshot.h"
#include "app/state/Observed.h"
#include "core/model/Records.h"

#include <QCoroTask>
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

class StorageState;
class WorkerPool;

// The mail each snapshot gives: the message counts by label and by Smart Folder, and each Smart
// Folder's messages and conversations, kept while unchanged; and where a message's file lies.
class MailLists final : public QObject {
    Q_OBJECT

public:
    MailLists(StorageState& storage, WorkerPool& workers) : storage_(storage), workers_(workers) {}

    CORVANE_OBSERVED(ById<std::int64_t>, messageCountsByLabel, MessageCountsByLabel)
    CORVANE_OBSERVED(ById<std::int64_t>, messageCountsByMapping, MessageCountsByMapping)
    CORVANE_OBSERVED(ById<MessageList>, messagesByMapping, MessagesByMapping)
    CORVANE_OBSERVED(ById<AppSnapshot::Conversations>, conversationsByMapping, ConversationsByMapping)

public:
    // Takes the snapshot's mail lists; a Smart Folder's lists are replaced only when made anew.
    void publish(AppSnapshot& snapshot);

    // The message's file in the Smart Folder's manifest, read on a worker; any error gives nothing.
    QCoro::Task<std::optional<std::string>> messageFilePath(MessageRecord message,
                                                            MappingRecord mapping) const;

Q_SIGNALS:
    void messageCountsByLabelChanged();
    void messageCountsByMappingChanged();
    void messagesByMappingChanged();
    void conversationsByMappingChanged();

private:
    StorageState& storage_;
    WorkerPool& workers_;
};

} // namespace corvane
