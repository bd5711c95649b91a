#pragma once

#include "core/notify/AppNotification.h"
#include "core/notify/NotificationSubject.h"
#include "core/notify/SyncIssue.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace corvane {

class Accounts;
class Downloads;
class OutputFolders;
class SignIn;
class SmartFolders;
class StorageState;
class Summaries;
class SyncStatus;

// What the notifications are built from, read from the other owners and never changed: the
// current sync issues, the subjects busy with work (whose notifications wait), and whether a
// reconnect fix can be offered yet.
class NotificationSources {
public:
    struct Owners {
        const StorageState& storage;
        const Accounts& accounts;
        const SignIn& signIn;
        const SmartFolders& smartFolders;
        const OutputFolders& outputFolders;
        const SyncStatus& syncStatus;
        const Downloads& downloads;
        const Summaries& summaries;
    };
    explicit NotificationSources(Owners owners) : owners_(owners) {}

    // None until storage is ready.
    std::vector<SyncIssue> syncIssues() const;
    std::unordered_set<NotificationSubject> busySubjects() const;
    // Without an OAuth client a reconnect cannot start: those fixes set up the client instead.
    std::vector<AppNotification> withReachableFixes(std::vector<AppNotification> candidates) const;

private:
    bool shouldReportSummarizeError(const std::string& mappingId) const;
    std::vector<std::vector<std::string>> accessRequestGroups() const;

    Owners owners_;
};

} // namespace corvane
