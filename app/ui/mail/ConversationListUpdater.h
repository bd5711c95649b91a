#pragma once

#include "app/state/AppSnapshot.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

namespace corvane {

class ConversationListView;
class WorkerPool;

// Brings a conversation list to each list published for it, so the GUI thread never compares
// or copies a long list: the changes from the list shown are worked out on a worker and applied
// row by row (a few rows: inserted, removed, replaced), or the list is shown afresh when many
// rows changed; every list let go is freed on a worker. A list published while the changes to
// an earlier one are worked out is shown next.
class ConversationListUpdater final : public QObject {
    Q_OBJECT

public:
    ConversationListUpdater(ConversationListView& list, WorkerPool& workers, QObject* parent = nullptr);

    void show(AppSnapshot::Conversations conversations);
    // The list shows the last list given.
    bool isUpToDate() const;

Q_SIGNALS:
    void updated();

private:
    static QCoro::Task<> update(QPointer<ConversationListUpdater> self);
    void letGo(AppSnapshot::Conversations conversations);

    ConversationListView& list_;
    WorkerPool& workers_;
    AppSnapshot::Conversations wanted_;
    bool updating_ = false;
};

} // namespace corvane
