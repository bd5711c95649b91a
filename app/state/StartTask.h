#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QObject>

namespace corvane {

// A run that any number of callers can await, early or late: each resumes once it has ended.
class StartTask final : public QObject {
    Q_OBJECT

public:
    bool isFinished() const { return finished_; }

    void finish() {
        finished_ = true;
        Q_EMIT finished();
    }

    QCoro::Task<> wait() {
        if (!finished_) {
            co_await qCoro(this, &StartTask::finished);
        }
    }

Q_SIGNALS:
    void finished();

private:
    bool finished_ = false;
};

} // namespace corvane
