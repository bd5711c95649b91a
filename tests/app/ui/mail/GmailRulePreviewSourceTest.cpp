#include "app/ui/mail/GmailRulePreviewSource.h"

#include "app/state/WorkerPool.h"
#include "tests/app/actions/ActionsTestFixture.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

// Gmail holds its answer: the preview waits on the waiting lane, never on a thread user actions
// need, and quitting cuts the wait short instead of waiting for Gmail.
TEST(GmailRulePreviewSource, WaitsOnGmailOffTheUserActionsLaneAndEndsOnQuit) {
    ActionsTestFixture fixture;
    fixture.installClient();
    fixture.gmail.addLabel("Label_1", "Receipts");
    const AccountRecord ada = fixture.addAccount("ada@example.com");
    fixture.reload();
    // Within the HTTP client's 60 s idle time-out: only the quit's stop ends the wait sooner.
    fixture.gmail.setDelay(std::chrono::seconds(40));

    GmailRulePreviewSource source(*fixture.state);
    std::optional<RulePreviewSource::Answer> answer;
    source.preview({MappingRuleToken::label("Label_1", ada.id)},
                   {LabelRecord{ada.id, "Label_1", "Receipts", "user", std::nullopt}}, 10, {},
                   [&](RulePreviewSource::Answer given) { answer = std::move(given); });
    ASSERT_TRUE(fixture.gmail.waitForRequestsFor("threads.list", 1, std::chrono::seconds(30)));
    EXPECT_TRUE(waitUntil([&] { return fixture.workers.pool().activeThreadCount() == 0; }))
        << "the preview holds a thread of the user actions' lane";

    fixture.workers.drain();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    const auto* error = std::get_if<std::string>(&*answer);
    ASSERT_NE(error, nullptr) << "the preview got Gmail's answer: quitting waited for it";
    EXPECT_EQ(*error, "The operation was cancelled.");
}

} // namespace
} // namespace corvane::testing
