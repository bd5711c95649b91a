#pragma once

#include "core/notify/AppNotification.h"
#include "core/notify/NotificationAction.h"

#include <functional>

namespace corvane {

class Accounts;
class ActionRequests;
class Desktop;
class LaunchWork;
class Notifications;
class SmartFolders;
class SummarizationController;

// What the user does with a notification: its fix performed, or its subject shown in the main
// window.
class NotificationFixes final {
public:
    struct Owners {
        Notifications& notifications;
        Accounts& accounts;
        SmartFolders& smartFolders;
        LaunchWork& launchWork;
        ActionRequests& requests;
        Desktop& desktop;
    };
    // The summariser is made on first use by whoever holds it.
    NotificationFixes(Owners owners, std::function<SummarizationController&()> summarization)
        : owners_(owners), summarization_(std::move(summarization)) {}

    void activateNotification(const AppNotification& notification);
    void performFix(const NotificationAction& fix);

private:
    Owners owners_;
    std::function<SummarizationController&()> summarization_;
};

} // namespace corvane
