#include "app/ui/mail/GmailRulePreviewSource.h"

#include "app/state/ErrorText.h"
#include "app/state/LaunchStatus.h"
#include "app/state/WorkerPool.h"
#include "core/model/AccountSyncError.h"

#include <QPointer>
#include <QtConcurrent>

namespace corvane {

namespace {

// An account's failure reads as its underlying error.
std::string previewErrorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const AccountSyncError& accountError) {
        return errorDescription(accountError.underlying());
    } catch (...) {
        return errorDescription(std::current_exception());
    }
}

} // namespace

GmailRulePreviewSource::GmailRulePreviewSource(LaunchStatus& state, QObject* parent)
    : QObject(parent), state_(state) {}

void GmailRulePreviewSource::preview(const MappingRule::Tokens& tokens,
                                     const std::vector<LabelRecord>& labels, std::size_t sampleSize,
                                     std::stop_token stop, Done done) {
    QPointer<GmailRulePreviewSource> self(this);
    std::shared_ptr<GmailService> gmail = state_.gmailService();
    Clock* clock = &state_.clock();
    const std::stop_token quitting = state_.workers().quitting();
    auto work = [gmail, clock, tokens, labels, sampleSize, stop, quitting]() -> Answer {
        // The view's stop ends the wait on Gmail, and so does quitting.
        std::stop_source either;
        std::stop_callback onStop(stop, [&either] { either.request_stop(); });
        std::stop_callback onQuit(quitting, [&either] { either.request_stop(); });
        try {
            RulePreviewer previewer(*gmail, *clock);
            previewer.countLimit = RulePreviewer::defaultCountLimit;
            previewer.pageSize = 500;
            previewer.maxConcurrentFetches = 8;
            return previewer.preview(tokens, labels, sampleSize, either.get_token());
        } catch (...) {
            return previewErrorText(std::current_exception());
        }
    };
    auto future = QtConcurrent::run(&state_.workers().waits(), std::move(work));
    auto* watcher = new QFutureWatcher<Answer>(this);
    connect(watcher, &QFutureWatcher<Answer>::finished, this, [watcher, done = std::move(done), stop]() {
        watcher->deleteLater();
        if (!stop.stop_requested()) {
            done(watcher->result());
        }
    });
    watcher->setFuture(future);
}

TimerRulePreviewPause::TimerRulePreviewPause(QObject* parent) : QObject(parent) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(pauseMilliseconds);
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (auto elapsed = std::exchange(elapsed_, nullptr)) {
            elapsed();
        }
    });
}

void TimerRulePreviewPause::start(std::function<void()> elapsed) {
    elapsed_ = std::move(elapsed);
    timer_.start();
}

void TimerRulePreviewPause::stop() {
    timer_.stop();
    elapsed_ = nullptr;
}

} // namespace corvane
