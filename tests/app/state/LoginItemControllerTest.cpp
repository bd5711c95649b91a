#include "app/state/LoginItemController.h"

#include "app/platform/FakeAutostartEntry.h"
#include "app/state/WorkerPool.h"
#include "tests/app/support/LogCapture.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Status = AutostartEntry::Status;

class LoginItemControllerTest : public ::testing::Test {
protected:
    testing::LogCapture log;
    FakeAutostartEntry entry;
    WorkerPool workers;
};

TEST_F(LoginItemControllerTest, TheSwitchShowsTheRequestWhileItRunsThenTheSystemsStatus) {
    LoginItemController controller(entry, workers);
    EXPECT_FALSE(controller.isEnabled());
    auto change = controller.setEnabled(true);
    EXPECT_EQ(controller.requestedEnabled(), true);
    EXPECT_TRUE(controller.isEnabled());
    testing::await(std::move(change));
    EXPECT_FALSE(controller.requestedEnabled());
    EXPECT_EQ(controller.status(), Status::enabled);
    EXPECT_FALSE(controller.errorMessage());
    EXPECT_TRUE(log.contains("login-item: register -> enabled"));
}

TEST_F(LoginItemControllerTest, AFailureShowsItsTextAndTheSwitchFallsBack) {
    entry.current = Status::enabled;
    LoginItemController controller(entry, workers);
    entry.failure = "Couldn’t remove /x/autostart/dev.marrowby.Corvane.desktop: Permission denied.";
    testing::await(controller.setEnabled(false));
    EXPECT_TRUE(controller.isEnabled());
    EXPECT_EQ(controller.errorMessage(), entry.failure);
    EXPECT_TRUE(log.contains("login-item: unregister -> enabled (" + *entry.failure + ")"));

    // The next attempt clears the text at once.
    entry.failure.reset();
    auto retry = controller.setEnabled(false);
    EXPECT_FALSE(controller.errorMessage());
    testing::await(std::move(retry));
    EXPECT_FALSE(controller.isEnabled());
}

TEST_F(LoginItemControllerTest, StatusesReadAsTheSwitchShowsThem) {
    struct Case {
        Status status;
        bool enabled;
        const char* description;
    };
    for (const Case& each :
         {Case{Status::notRegistered, false, "notRegistered"}, Case{Status::enabled, true, "enabled"},
          Case{Status::requiresApproval, true, "requiresApproval"},
          Case{Status::notFound, false, "notFound"}}) {
        entry.current = each.status;
        LoginItemController controller(entry, workers);
        EXPECT_EQ(controller.isEnabled(), each.enabled);
        EXPECT_EQ(LoginItemController::statusDescription(each.status), each.description);
    }
    EXPECT_EQ(LoginItemController::statusDescription(static_cast<Status>(7)), "unknown(7)");
}

TEST_F(LoginItemControllerTest, RefreshingReadsTheStatusAgain) {
    LoginItemController controller(entry, workers);
    entry.current = Status::enabled;
    controller.refreshStatus();
    EXPECT_EQ(controller.status(), Status::enabled);
}

} // namespace
} // namespace corvane
