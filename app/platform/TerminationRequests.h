#pragma once

#include <QObject>

namespace corvane {

// Stands in for the system asking the application to quit now (the log-out and shut-down
// event): termination signals and the end of the desktop session.
class TerminationRequests : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void quitNowRequested();
};

// Termination requests for tests, posted by hand.
class FakeTerminationRequests final : public TerminationRequests {
    Q_OBJECT

public:
    using TerminationRequests::TerminationRequests;

    void post() { Q_EMIT quitNowRequested(); }
};

} // namespace corvane
