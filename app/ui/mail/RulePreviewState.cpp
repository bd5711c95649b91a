/*
 * Turns a preview state into the page the view draws, which takes one of three shapes: a loading
 * mark, a message, or sample rows with an optional footer. RulePreviewPage::of tests the cases in
 * turn and returns at the first that fits, so each later step can rely on the earlier ones having
 * been ruled out. It keeps nothing between calls.
 */
#include "app/ui/mail/RulePreviewState.h"

namespace corvane {
namespace {

std::string plainDigits(std::int64_t number) {
    return std::to_string(number);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

} // namespace

RulePreviewPage RulePreviewPage::of(const RulePreviewState& state, bool showsAccounts,
                                    std::string (*groupDigits)(std::int64_t)) {
    const auto digits = groupDigits ? groupDigits : &plainDigits;
    RulePreviewPage page;
    if (state.is<RulePreviewState::NoRule>()) {
        page.message = Message{"No Labels", "bookmark-new",
                               "Add a label to the filters to see the mail they find.", false};
        return page;
    }
    if (state.is<RulePreviewState::Loading>()) {
        page.loading = true;
        return page;
    }
    if (const auto* failed = std::get_if<RulePreviewState::Failed>(&state.value)) {
        page.message = Message{"Can’t Look in Gmail", "dialog-warning", failed->message, true};
        return page;
    }
    // Three of the four cases have returned by now, so the variant holds Loaded and std::get
    // cannot throw.
    const auto& preview = std::get<RulePreviewState::Loaded>(state.value).preview;
    if (preview.totalConversations == 0) {
        page.message = Message{
            "No Matching Mail", "mail-unread",
            "Nothing in Gmail matches these filters yet. Mail that matches later will be added.", false};
        return page;
    }
    // Here the total is not 0 but no sample came back, so the page offers a retry, unlike the
    // no-match message above.
    if (preview.samples.empty()) {
        page.message = Message{"No Conversations to Show", "mail-unread",
                               "Gmail found matching conversations but none of them could be read.", true};
        return page;
    }
    for (const auto& sample : preview.samples) {
        page.rows.push_back(Row{sample.id(), sample.senders.empty() ? "(no sender)" : joined(sample.senders),
                                sample.subject.empty() ? "(no subject)" : sample.subject, sample.messageCount,
                                sample.latestDate,
                                showsAccounts ? std::optional(sample.accountId) : std::nullopt});
    }
    const auto shown = static_cast<std::int64_t>(preview.samples.size());
    // With 3 samples of 3 matches the footer stays empty; with 20 of exactly 1234 and no grouping
    // function it reads "The 20 newest of 1234".
    if (shown < preview.totalConversations) {
        page.footer = "The " + digits(shown) + " newest of " + (preview.isEstimate ? "about " : "") +
                      digits(preview.totalConversations);
    }
    return page;
}

} // namespace corvane
