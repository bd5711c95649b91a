/*
 * Keeps the view moving towards the last list given to show(). A coroutine compares the lists on a
 * worker and applies the result after resuming, looping until shown and wanted lists agree. The
 * updating_ flag keeps it to one such loop at a time, and lists no longer needed go through
 * letGo() to be destroyed on the pool.
 */
#include "app/ui/mail/ConversationListUpdater.h"

#include "app/state/WorkerPool.h"
#include "app/ui/mail/ConversationListChanges.h"
#include "app/ui/mail/ConversationListView.h"

#include <utility>

namespace corvane {

ConversationListUpdater::ConversationListUpdater(ConversationListView& list, WorkerPool& workers,
                                                 QObject* parent)
    : QObject(parent), list_(list), workers_(workers) {}

bool ConversationListUpdater::isUpToDate() const {
    return list_.shownConversations().isSameAs(wanted_);
}

void ConversationListUpdater::show(AppSnapshot::Conversations conversations) {
    letGo(std::exchange(wanted_, std::move(conversations)));
    // While an update is running it is enough to have set wanted_: the loop compares against it
    // again before it ends.
    if (isUpToDate() || updating_) {
        return;
    }
    // A list shown afresh costs the swap: nothing to work out.
    if (list_.conversations().empty() || wanted_.empty()) {
        letGo(list_.setConversations(wanted_));
        Q_EMIT updated();
        return;
    }
    update(this);
}

// Static and given a QPointer because the updater may be destroyed while the coroutine is
// suspended. After each co_await, self has to be tested before use.
QCoro::Task<> ConversationListUpdater::update(QPointer<ConversationListUpdater> self) {
    self->updating_ = true;
    while (self && !self->isUpToDate()) {
        AppSnapshot::Conversations from = self->list_.shownConversations();
        AppSnapshot::Conversations to = self->wanted_;
        auto working = self->workers_.run([from = std::move(from), to = std::move(to)]() mutable {
            return ConversationListChanges::between(std::move(from), std::move(to));
        });
        ConversationListChanges changes = co_await std::move(working);
        if (!self) {
            co_return;
        }
        // The view may have been given another list while the worker ran. The row numbers would
        // then not fit, so the result is dropped and worked out again from what is shown now.
        if (!self->list_.shownConversations().isSameAs(changes.from)) {
            self->letGo(std::move(changes.from));
            self->letGo(std::move(changes.to));
            continue;
        }
        if (changes.isTooMany()) {
            self->letGo(self->list_.setConversations(std::move(changes.to)));
            self->letGo(std::move(changes.from));
        } else {
            self->letGo(self->list_.showChanges(std::move(changes)));
        }
        // A slot may call show() here, which just sets wanted_ for the next round, or destroy the
        // updater, which the loop condition notices.
        Q_EMIT self->updated();
    }
    if (self) {
        self->updating_ = false;
    }
}

void ConversationListUpdater::letGo(AppSnapshot::Conversations conversations) {
    if (conversations.empty()) {
        return;
    }
    // The list is moved into the task, and from there into a local, so this reference is given up
    // on the pool thread.
    workers_.pool().start([conversations = std::move(conversations)]() mutable {
        const AppSnapshot::Conversations freed = std::move(conversations);
    });
}

} // namespace corvane
