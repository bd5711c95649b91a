#pragma once

#include "core/notify/AppNotification.h"
#include "core/notify/SyncIssue.h"

#include <chrono>

namespace corvane {

// The notification entry of a sync issue first seen at `since`: subject, fix, flags and state
// label follow from the issue's kind.
AppNotification syncIssueNotification(const SyncIssue& issue, std::chrono::system_clock::time_point since);

} // namespace corvane
