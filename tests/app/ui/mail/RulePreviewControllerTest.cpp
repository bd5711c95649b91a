/*
 * Drives the rule preview controller through edits, pauses, answers and retries, and checks which
 * state it shows and how many requests it sends. A rule set on the controller starts the pause,
 * the end of the pause sends a request to the source, and the answer becomes the state. Both
 * collaborators are manual, so each test picks the order of these steps, including late answers.
 * The last test checks the caption and footer text made from a preview.
 */
#include "app/ui/mail/RulePreviewController.h"

#include "app/ui/mail/RulePreviewColumn.h"
#include "tests/app/ui/mail/MailTestData.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

// Joins the labels with OR: {"INBOX", "Work"} becomes the three tokens INBOX, OR, Work, while a
// single label gets no operator.
MappingRule::Tokens rule(std::initializer_list<const char*> labels) {
    MappingRule::Tokens tokens;
    for (const char* label : labels) {
        if (!tokens.empty()) {
            tokens.push_back({MappingRuleToken::Kind::op, "OR", std::nullopt, std::nullopt});
        }
        tokens.push_back(MappingRuleToken::label(label, "a"));
    }
    return tokens;
}

RulePreviewState loadedState(RulePreview preview) {
    return {RulePreviewState::Loaded{std::move(preview)}};
}

// The controller works with the source and the pause declared above it, so they must stay ahead of
// it: members are built in order and destroyed in reverse.
class RulePreviewControllerTest : public ::testing::Test {
protected:
    ManualPreviewSource source;
    ManualPause pause;
    RulePreviewController controller{source, pause, [] { return std::vector<LabelRecord>{}; }};

    // Loads `tokens` to the end with this answer.
    void loaded(const MappingRule::Tokens& tokens, RulePreview preview) {
        // For a rule that really leads to a new request. If the rule were already previewed, the
        // index below would pick an older request.
        controller.setRule(tokens);
        pause.elapse();
        source.answer(source.requests.size() - 1, std::move(preview));
    }
};

TEST_F(RulePreviewControllerTest, StartsLoadingAndAsksOnlyAfterThePause) {
    EXPECT_TRUE(controller.state().is<RulePreviewState::Loading>());
    controller.setRule(rule({"INBOX"}));
    EXPECT_TRUE(source.requests.empty());
    pause.elapse();
    ASSERT_EQ(source.requests.size(), 1u);
    source.answer(0, previewOf(3, 3));
    EXPECT_TRUE(controller.state().is<RulePreviewState::Loaded>());
    EXPECT_EQ(controller.previewed(), rule({"INBOX"}));
}

TEST_F(RulePreviewControllerTest, TwoEditsWithinThePauseSendOneRequestForTheSecond) {
    controller.setRule(rule({"INBOX"}));
    controller.setRule(rule({"INBOX", "Work"})); // 0.3 s later: the first pause never ends
    // Runs the callback of the second setRule, since ManualPause holds one callback at a time.
    pause.elapse();
    ASSERT_EQ(source.requests.size(), 1u);
    EXPECT_EQ(source.requests[0].tokens, rule({"INBOX", "Work"}));
}

TEST_F(RulePreviewControllerTest, UndoingToThePreviewedRuleWithinThePauseSendsNothing) {
    loaded(rule({"INBOX"}), previewOf(5, 5));
    controller.setRule(rule({"INBOX", "Work"}));
    controller.setRule(rule({"INBOX"}));
    pause.elapse();
    // The one request is the one sent by loaded(); the preview it brought is shown again without
    // asking.
    EXPECT_EQ(source.requests.size(), 1u);
    EXPECT_EQ(controller.state(), loadedState(previewOf(5, 5)));
}

TEST_F(RulePreviewControllerTest, ARuleWithoutALabelSendsNothing) {
    loaded(rule({"INBOX"}), previewOf(5, 5));
    // A time range on its own is a rule with a token but no label.
    controller.setRule({{MappingRuleToken::Kind::timeRange, "last 7 days", std::nullopt, std::nullopt}});
    EXPECT_TRUE(controller.state().is<RulePreviewState::NoRule>());
    EXPECT_FALSE(controller.previewed().has_value());
    // No callback may be left waiting, or a request could still go out later.
    EXPECT_FALSE(pause.running());
    EXPECT_EQ(source.requests.size(), 1u);
}

TEST_F(RulePreviewControllerTest, AnErrorThenRetryAsksAgainForTheSameRule) {
    controller.setRule(rule({"INBOX"}));
    pause.elapse();
    // An answer holding a string is a failure and its text is the message; one holding a
    // RulePreview is a success.
    source.answer(0, std::string("The network connection was lost."));
    EXPECT_EQ(controller.state(),
              RulePreviewState{RulePreviewState::Failed{"The network connection was lost."}});
    // The retry doesn't go through the pause: request 1 is there without another elapse().
    controller.retry();
    EXPECT_TRUE(controller.state().is<RulePreviewState::Loading>());
    ASSERT_EQ(source.requests.size(), 2u);
    EXPECT_EQ(source.requests[1].tokens, rule({"INBOX"}));
    source.answer(1, previewOf(1, 1));
    EXPECT_TRUE(controller.state().is<RulePreviewState::Loaded>());
}

TEST_F(RulePreviewControllerTest, ALateAnswerForACancelledRuleIsDropped) {
    controller.setRule(rule({"INBOX"}));
    pause.elapse();
    controller.setRule(rule({"Work"}));
    EXPECT_TRUE(source.requests[0].stop.stop_requested());
    // Calls the callback directly because answer() would hold it back once the request is stopped.
    // The controller itself has to ignore it.
    source.requests[0].done(previewOf(9, 9)); // a source that answers anyway
    EXPECT_TRUE(controller.state().is<RulePreviewState::Loading>());
}

// Undoing back to the previewed rule while the newer rule's request runs used to leave the
// preview loading for good.
TEST_F(RulePreviewControllerTest, UndoingWhileANewerRequestRunsShowsThePreviewAgain) {
    loaded(rule({"INBOX"}), previewOf(5, 5));
    controller.setRule(rule({"INBOX", "Work"}));
    // Sends request 1 for the newer rule, which stays unanswered for the rest of the test.
    pause.elapse();
    EXPECT_TRUE(controller.state().is<RulePreviewState::Loading>());
    controller.setRule(rule({"INBOX"}));
    EXPECT_EQ(controller.state(), loadedState(previewOf(5, 5)));
    // Request 0 was for INBOX and request 1 for the edited rule. Coming back to INBOX adds no
    // third one.
    EXPECT_EQ(source.requests.size(), 2u);
}

// A retry is not cancelled by edits; its answer used to replace the newer rule's preview.
TEST_F(RulePreviewControllerTest, ARetryAnswerForALeftRuleIsNotShown) {
    controller.setRule(rule({"INBOX"}));
    pause.elapse();
    source.answer(0, std::string("offline"));
    controller.retry();                 // request 1, for INBOX
    controller.setRule(rule({"Work"})); // the user edits on
    pause.elapse();                     // request 2, for Work
    source.answer(2, previewOf(2, 2));
    source.answer(1, previewOf(7, 7)); // the retry's late answer
    // The totals differ, 2 for Work and 7 for the retry, so the state tells which answer was kept.
    EXPECT_EQ(controller.state(), loadedState(previewOf(2, 2)));
    EXPECT_EQ(controller.previewed(), rule({"Work"}));
}

TEST(RulePreviewCaption, CountsInTheLocaleWithSingularAndEstimate) {
    // The locale is set explicitly so that 2000 reads "2,000" on any machine.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(rulePreviewCaption(true, previewOf(1, 1), english), "The filters find 1 conversation in Gmail");
    EXPECT_EQ(rulePreviewCaption(false, previewOf(0, 0), english),
              "The edited filters find 0 conversations in Gmail");
    EXPECT_EQ(rulePreviewCaption(false, previewOf(2000, 0, true), english),
              "The edited filters find about 2,000 conversations in Gmail");
    // Captures nothing, so the unary plus below can turn it into a plain function pointer. That is
    // why it builds its own locale instead of using the one above.
    const auto grouped = [](std::int64_t n) {
        return QLocale(QLocale::English, QLocale::UnitedStates).toString(qlonglong(n)).toStdString();
    };
    EXPECT_EQ(RulePreviewPage::of(loadedState(previewOf(1234, 20, true)), false, +grouped).footer,
              "The 20 newest of about 1,234");
}

} // namespace
} // namespace corvane::testing
