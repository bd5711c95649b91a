/*
 * Tests the rule preview at two levels. The first test turns states into pages with
 * RulePreviewPage::of and compares titles, rows and footer, with no widget involved. The second
 * puts states into a real RulePreviewView, lets Qt lay it out, then clicks and measures what came
 * out. Both build their input with sample and loaded, so a test names just the values it is about.
 */
#include "app/ui/mail/RulePreviewView.h"

#include "app/ui/kit/ThemeIcon.h"
#include "tests/app/support/Screenshot.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include <algorithm>

namespace corvane::testing {
namespace {

RulePreview::Conversation sample(std::string account, std::string thread, std::vector<std::string> senders,
                                 std::string subject) {
    RulePreview::Conversation conversation;
    conversation.accountId = std::move(account);
    conversation.threadId = std::move(thread);
    conversation.senders = std::move(senders);
    conversation.subject = std::move(subject);
    conversation.messageCount = 2;
    // A fixed instant instead of the current time keeps the input the same from run to run.
    conversation.latestDate = std::chrono::system_clock::from_time_t(1'700'000'000);
    return conversation;
}

// The total is passed apart from the samples and never checked against them, so a test can
// describe a search that counted conversations but has none to list.
RulePreviewState loaded(std::int64_t total, bool estimate, std::vector<RulePreview::Conversation> samples) {
    RulePreview preview;
    preview.totalConversations = total;
    preview.isEstimate = estimate;
    preview.samples = std::move(samples);
    return {RulePreviewState::Loaded{preview}};
}

TEST(RulePreviewPage, EachStateHasItsMessageAndTheListItsFooter) {
    EXPECT_EQ(RulePreviewPage::of({RulePreviewState::NoRule{}}, false).message->title, "No Labels");
    EXPECT_TRUE(RulePreviewPage::of({RulePreviewState::Loading{}}, false).loading);
    const auto failed = RulePreviewPage::of({RulePreviewState::Failed{"The network is down."}}, false);
    EXPECT_EQ(failed.message->title, "Can’t Look in Gmail");
    EXPECT_EQ(failed.message->description, "The network is down.");
    EXPECT_TRUE(failed.message->offersRetry);
    const auto none = RulePreviewPage::of(loaded(0, false, {}), false);
    EXPECT_EQ(none.message->title, "No Matching Mail");
    EXPECT_FALSE(none.message->offersRetry);
    // Four matches with no samples is a different case from zero matches: here the page offers a
    // retry, while for a total of 0 it does not.
    const auto unreadable = RulePreviewPage::of(loaded(4, false, {}), false);
    EXPECT_EQ(unreadable.message->title, "No Conversations to Show");
    EXPECT_TRUE(unreadable.message->offersRetry);

    // Three samples out of a total of three leave nothing for a footer to add. The false flag
    // keeps the account out of the rows.
    const auto three = RulePreviewPage::of(loaded(3, false,
                                                  {sample("a", "1", {"Ada"}, "Hi"), sample("a", "2", {}, ""),
                                                   sample("b", "3", {"Ada", "Bob"}, "Re")}),
                                           false);
    ASSERT_EQ(three.rows.size(), 3u);
    EXPECT_FALSE(three.footer);
    EXPECT_EQ(three.rows[1].senders, "(no sender)");
    EXPECT_EQ(three.rows[1].subject, "(no subject)");
    EXPECT_EQ(three.rows[2].senders, "Ada, Bob");
    EXPECT_FALSE(three.rows[0].accountId);

    std::vector<RulePreview::Conversation> twenty;
    for (int i = 0; i < 20; ++i) {
        twenty.push_back(sample("a", std::to_string(i), {"Ada"}, "Hi"));
    }
    // Pins the digit grouping to English, so 1234 reads "1,234" whatever locale the machine has.
    const auto english = [](std::int64_t n) {
        return QLocale(QLocale::English).toString(static_cast<qlonglong>(n)).toStdString();
    };
    // The unary plus turns the captureless lambda into a plain function pointer.
    const auto many = RulePreviewPage::of(loaded(1234, true, twenty), true, +english);
    EXPECT_EQ(many.footer, "The 20 newest of about 1,234");
    EXPECT_EQ(many.rows[0].accountId, "a");
}

TEST(RulePreviewView, DrawsTheSamplesAndRetries) {
    useFallbackIconTheme(); // offscreen there is no desktop theme
    RulePreviewView view;
    view.resize(420, 360);
    int retries = 0;
    std::string longMessage = "Gmail didn’t answer.";
    for (int line = 0; line < 12; ++line) {
        longMessage += " The connection to Gmail was reset while the search was still running.";
    }
    view.showState(
        {RulePreviewState{RulePreviewState::Failed{longMessage}}, "", false, nullptr, [&] { ++retries; }});
    view.show();
    // Layout has to run before the label's height is measured further down.
    QApplication::processEvents();
    saveScreenshot(&view, "rule-preview-failed");
    auto buttons = view.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    buttons[0]->click();
    EXPECT_EQ(retries, 1);
    // At most four lines of the message show.
    const auto labels = view.findChildren<QLabel*>();
    // Matching on the full text also proves that the label holds the whole message; just its
    // height is limited.
    const auto description = std::find_if(labels.begin(), labels.end(), [&](QLabel* label) {
        return label->text() == QString::fromStdString(longMessage);
    });
    ASSERT_NE(description, labels.end());
    EXPECT_LE((*description)->height(), 4 * (*description)->fontMetrics().lineSpacing());

    // The same view goes from the failed state to samples, so the old message must give way to two
    // rows. No retry callback is passed here.
    view.showState({loaded(57, true,
                           {sample("ada@example.com", "1", {"Ada Lovelace"}, "Your receipt"),
                            sample("bob@example.com", "2", {}, "")}),
                    "Invoices in the last 30 days", true, [](const std::string& id) { return id; }, nullptr});
    view.show();
    QApplication::processEvents();
    saveScreenshot(&view, "rule-preview-samples");
    EXPECT_EQ(view.page().rows.size(), 2u);
}

} // namespace
} // namespace corvane::testing
