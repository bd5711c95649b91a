/*
 * Carries the application's notification list to the desktop and brings clicks back. Each list
 * given to sync becomes a ledger plan: withdrawals go out at once, while posts first wait in add
 * for a notification server to answer. Callers that arrive during a connection attempt share its
 * result, and a refusal holds until the retry time. start has to run before sync or a click has
 * any effect, since both need the launch status it stores.
 */
#include "app/state/SystemNotifications.h"

#include "app/state/LaunchStatus.h"
#include "core/notify/AppLog.h"

#include <QCoroSignal>
#include <QTimer>

#include <algorithm>

namespace corvane {

namespace {

// Only these fixes make sense from outside the application; each gets a button.
bool offersButton(const std::optional<NotificationAction>& action) {
    if (!action) {
        return false;
    }
    switch (action->type) {
    case NotificationAction::Type::reconnect:
    case NotificationAction::Type::setUpGoogleClient:
    case NotificationAction::Type::retryAccess:
    case NotificationAction::Type::locateFolder:
        return true;
    default:
        return false;
    }
}

} // namespace

SystemNotifications::SystemNotifications(DesktopNotifier& notifier, Clock& clock, QObject* parent)
    : QObject(parent), notifier_(notifier), clock_(clock), startedAt_(clock.now()) {}

void SystemNotifications::start(LaunchStatus& state) {
    launchStatus_ = &state;
    QPointer<SystemNotifications> self(this);
    notifier_.setActionHandler([self](const std::string& id, const std::string& action) {
        if (self) {
            self->handleNotificationResponse(id, action);
        }
    });
    QPointer<LaunchStatus> held(&state);
    // Lists that arrive during the hold are dropped, so this refresh brings the current one round
    // once it is over. The precise timer matters: a coarse one may fire up to 5% early, at 4.75 s
    // of 5, and sync would drop that list too.
    QTimer::singleShot(std::chrono::milliseconds(startHold), Qt::PreciseTimer, this, [held] {
        if (held) {
            held->notifications().refreshNotifications();
        }
    });
}

DesktopNotifier::Request SystemNotifications::makeRequest(const AppNotification& notification) {
    DesktopNotifier::Request request{notification.id, notification.title, notification.detail, std::nullopt};
    if (offersButton(notification.action)) {
        request.fixTitle = std::string(notification.action->title());
    }
    return request;
}

void SystemNotifications::sync(const std::vector<AppNotification>& notifications) {
    // Returns before the ledger is asked, so it doesn't plan posts that would not be sent.
    if (!launchStatus_ || clock_.now() - startedAt_ < startHold) {
        return;
    }
    const SystemNotificationLedger::Plan plan =
        ledger_.plan(notifications, launchStatus_->desktop().isFrontmostWithVisibleWindow());
    if (!plan.remove.empty()) {
        notifier_.withdraw(plan.remove);
    }
    if (plan.post.empty()) {
        return;
    }
    std::vector<DesktopNotifier::Request> requests;
    std::transform(plan.post.begin(), plan.post.end(), std::back_inserter(requests),
                   &SystemNotifications::makeRequest);
    // The task isn't awaited; add runs on by itself after sync returns, which is why it checks
    // self after each suspension.
    add(std::move(requests));
}

QCoro::Task<> SystemNotifications::add(std::vector<DesktopNotifier::Request> requests) {
    QPointer<SystemNotifications> self(this);
    const bool granted = co_await authorizationGranted();
    if (!self) {
        co_return;
    }
    if (!granted) {
        // Nothing reached the desktop: post these again once a server answers.
        std::vector<std::string> ids;
        for (const auto& request : requests) {
            ids.push_back(request.id);
        }
        // Without this the ledger would go on counting these ids as posted, and later plans would
        // leave them out.
        ledger_.forgetUndelivered(ids);
        co_return;
    }
    for (auto& request : requests) {
        // Copied before the request is moved into the post, since the log line needs it. Posts go
        // out one after another, and a failed one doesn't stop the rest.
        const std::string id = request.id;
        const std::optional<std::string> failure = co_await notifier_.post(std::move(request));
        if (!self) {
            co_return;
        }
        if (failure) {
            AppLog::write(LogMessage::of("notifications: couldn't post ", logRedacting(id), ": ",
                                         logRedacting(*failure)));
        }
    }
}

QCoro::Task<bool> SystemNotifications::authorizationGranted() {
    QPointer<SystemNotifications> self(this);
    // Only a refusal expires; a granted answer is kept. With a refusal at 100 s, calls before 160
    // s get false at once and the first one from then on asks again.
    if (authorization_ == false && askAgainAt_ && clock_.now() >= *askAgainAt_) {
        // A login launch can start before the notification daemon owns its name.
        authorization_.reset();
    }
    if (authorization_) {
        co_return bool(*authorization_);
    }
    // Another call is already connecting, so this one waits for its signal instead of opening a
    // second attempt.
    if (askingAuthorization_) {
        co_await qCoro(this, &SystemNotifications::authorizationAnswered);
        co_return self&& authorization_.value_or(false);
    }
    askingAuthorization_ = true;
    const bool granted = co_await notifier_.connectToServer();
    if (!self) {
        co_return false;
    }
    if (!granted) {
        AppLog::write(LogMessage::of("notifications: no notification server answered; asking again in ",
                                     serverRetryInterval.count(),
                                     " s: ", logRedacting(notifier_.unavailableReason())));
        askAgainAt_ = clock_.now() + serverRetryInterval;
        // Asking again is driven by a refresh, whose list comes back through sync. The timer is
        // armed after askAgainAt_ is set and is precise, so it shouldn't fire while the refusal
        // still holds.
        QTimer::singleShot(std::chrono::milliseconds(serverRetryInterval), Qt::PreciseTimer, this, [this] {
            if (launchStatus_) {
                launchStatus_->notifications().refreshNotifications();
            }
        });
    }
    // The answer is stored and the flag cleared before the signal, because the waiting callers
    // read the answer as soon as they resume.
    authorization_ = granted;
    askingAuthorization_ = false;
    Q_EMIT authorizationAnswered();
    co_return granted;
}

void SystemNotifications::handleNotificationResponse(const std::string& id, const std::string& action) {
    if (!launchStatus_) {
        return;
    }
    const auto& listed = launchStatus_->notifications().notifications();
    const auto entry =
        std::find_if(listed.begin(), listed.end(), [&](const AppNotification& n) { return n.id == id; });
    // The notification clicked on the desktop may have left the list since; the click then just
    // opens the application, with no fix run.
    if (entry == listed.end()) {
        launchStatus_->desktop().showNotificationSubject(NotificationSubject::app());
        return;
    }
    // Copied because the list may change while the subject is being shown, and the fix still needs
    // the entry.
    const AppNotification notification = *entry;
    launchStatus_->desktop().showNotificationSubject(notification.subject);
    if (action == DesktopNotifier::fixAction) {
        launchStatus_->notificationFixes().activateNotification(notification);
    }
}

} // namespace corvane
