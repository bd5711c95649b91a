// Quitting while workers still run, in the order the program itself tears down: the
// application object goes with its state while a label count waits on Gmail.
#include "app/state/WindowNavigation.h"
#include "core/base/CancellationError.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/LabelRepository.h"
#include "tests/app/support/AppTestFixture.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/UnansweredGmailService.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace corvane::testing {
namespace {

// Gmail answering label counts only when let through; a stop ends the wait as a real request's
// cancellation would.
class HeldCountsGmail final : public UnansweredGmailService {
public:
    std::int64_t labelThreadCount(const std::string&, const std::string&, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        const bool released = changed_.wait(lock, stop, [&] { return released_; });
        --waiting_;
        if (!released) {
            throw CancellationError();
        }
        return 5;
    }
    std::vector<LabelRecord> labels(const std::string& accountId, std::stop_token) override {
        return {{accountId, "Label_1", "Receipts", "user", std::nullopt}};
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    int waiting_ = 0;
    bool released_ = false;
};

TEST(QuitOrder, TheStateGoesOnlyAfterEveryWorkerIsDone) {
    auto gmail = std::make_shared<HeldCountsGmail>();
    AppTestFixture fixture(
        {.gmailFactory = [gmail](std::shared_ptr<TokenStore>) -> std::shared_ptr<GmailService> {
            return gmail;
        }});
    fixture.launch();
    LaunchStatus& state = fixture.app->launchStatus();
    const std::string account = "ada@example.com";
    AccountRepository(state.storage().database()->dbPool())
        .upsert(AccountRecord{account, account, "google:" + account, std::nullopt, 1, 1, std::nullopt});
    LabelRepository(state.storage().database()->dbPool())
        .replaceLabels({{account, "Label_1", "Receipts", "user", std::nullopt},
                        {account, "Label_2", "Trips", "user", std::nullopt}},
                       account);
    await(state.snapshotReads().reloadAccounts());

    // Showing the account asks Gmail for its label counts on a worker.
    fixture.app->navigation().setRequestedAccountId(account);
    ASSERT_TRUE(waitUntil([&] { return gmail->waiting() > 0; })) << "the account pane loads its counts";

    // Were the state gone first, the worker would go on in freed memory once Gmail answers.
    QObject::connect(&state, &QObject::destroyed, [gmail] { gmail->release(); });
    fixture.app.reset();
    EXPECT_EQ(gmail->waiting(), 0);
}

} // namespace
} // namespace corvane::testing
