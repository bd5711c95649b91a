#include "app/ui/mail/GmailRulePreviewSource.h"

#include "app/state/ErrorText.h"
#include "app/state/LaunchStatus.h"
#include "app/state/WorkerPool.h"
#include "core/model/AccountSyncError.h"

#include <QPointer>
#include <QtConcurrent>

#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

namespace corvane {

namespace {

// A file write refused for want of room. The preview writes nothing but a sign-in refreshed on
// the way, into the token file under the storage root.
bool isNoRoomLeft(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::system_error& systemError) {
        return systemError.code() == std::errc::no_space_on_device;
    } catch (...) {
        return false;
    }
}

// An account's failure reads as its underlying error; a full disk says what to do about it.
std::string previewErrorText(const std::exception_ptr& error,
                             const std::optional<std::filesystem::path>& root) {
    try {
        std::rethrow_exception(error);
    } catch (const AccountSyncError& accountError) {
        return previewErrorText(accountError.underlying(), root);
    } catch (...) {
        if (root && isNoRoomLeft(error)) {
            return "The disk holding Corvane\u2019s data is full. Free some space on the disk that holds " +
                   root->string() + ", then try again.";
        }
        return errorDescription(error);
    }
}

} // namespace

GmailRulePreviewSource::GmailRulePreviewSource(LaunchStatus& state, QObject* parent)
    : QObject(parent), state_(state) {}

void GmailRulePreviewSource::preview(const MappingRule::Tokens& tokens,
                                     const std::vector<LabelRecord>& labels, std::size_t sampleSize,
                                     std::stop_token stop, Done done) {
    QPointer<GmailRulePreviewSource> self(this);
    std::shared_ptr<GmailService> gmail = state_.signIn().gmailService();
    Clock* clock = &state_.clock();
    const std::stop_token quitting = state_.workers().quitting();
    const auto& paths = state_.storage().storagePaths();
    const auto root = paths ? std::optional(paths->root) : std::nullopt;
    auto work = [gmail, clock, tokens, labels, sampleSize, stop, quitting, root]() -> Answer {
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
            return previewErrorText(std::current_exception(), root);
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
