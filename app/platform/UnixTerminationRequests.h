#pragma once

#include "app/platform/TerminationRequests.h"

#include <QSocketNotifier>

#include <memory>

namespace corvane {

// SIGTERM, SIGINT and SIGHUP, and the session manager's end-of-session request, as one "quit
// now". The handler only writes to a pipe; the GUI thread reads it. Should a signal come again
// while that quit has not ended the process (something hangs on the way out), the process
// exits at once, so a stuck quit can always be ended.
class UnixTerminationRequests final : public TerminationRequests {
    Q_OBJECT

public:
    explicit UnixTerminationRequests(QObject* parent = nullptr);
    ~UnixTerminationRequests() override;

private:
    void readSignal();

    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace corvane
