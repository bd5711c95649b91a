/*
 * Builders and hand-driven doubles that let the mail tests decide when each asynchronous step
 * happens. The builders make records from a few arguments. The doubles keep what the code under
 * test hands them: the preview source stores each request with its callback, and the pause stores
 * one callback. Nothing runs until the test calls answer() or elapse(), so a test can put edits,
 * pauses and answers in whatever order it needs, without timers.
 */
#pragma once

#include "app/state/Conversation.h"
#include "app/ui/mail/MailColumnEditor.h"
#include "app/ui/mail/RulePreviewSource.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace corvane::testing {

// A conversation of `count` messages from `sender`, dated `date`.
inline Conversation conversation(const std::string& thread, const std::string& sender,
                                 const std::string& subject, std::optional<std::int64_t> date,
                                 std::optional<std::string> summary = std::nullopt, int count = 1,
                                 const std::string& accountId = "a") {
    std::vector<MessageRecord> messages;
    // Counts down so the newest message comes first. With thread "t1", count 2 and date D this
    // gives t1-2 at D, then t1-1 at D - 1.
    for (int index = count; index >= 1; --index) {
        MessageRecord message;
        message.accountId = accountId;
        message.messageId = thread + "-" + std::to_string(index);
        message.threadId = thread;
        message.internalDate = date ? std::optional<std::int64_t>(*date - (count - index)) : std::nullopt;
        message.fromName = sender;
        message.subject = subject;
        messages.push_back(message);
    }
    std::map<std::string, SummaryRecord> summaries;
    if (summary) {
        // The summary belongs to the newest message, so its key has to match the id built above
        // for index == count.
        summaries[thread + "-" + std::to_string(count)] = SummaryRecord{
            accountId, thread + "-" + std::to_string(count), *summary, {}, std::nullopt, std::nullopt};
    }
    // The messages share one thread and account, so the first group is the whole conversation.
    // count must be at least 1, or there is no message to group.
    return Conversation::group(messages, summaries).front();
}

inline RuleToken labelToken(const std::string& labelId, const std::string& accountId = "a") {
    LabelRecord label;
    label.accountId = accountId;
    label.labelId = labelId;
    label.name = labelId;
    label.type = "user";
    return RuleToken(label);
}

inline SmartFolderForm formWith(std::vector<RuleToken> tokens) {
    SmartFolderForm form;
    form.tokens = std::move(tokens);
    form.name = "Folder";
    return form;
}

// An editor model stand-in whose forms the test sets.
class TestEditor final : public MailColumnEditor {
public:
    // The form and the saved form start equal, so the editor begins without edits.
    explicit TestEditor(SmartFolderForm saved, bool isNew = false)
        : form_(saved), saved_(saved), isNew_(isNew) {}

    const SmartFolderForm& form() const override { return form_; }
    const SmartFolderForm& saved() const override { return saved_; }
    bool isNew() const override { return isNew_; }
    std::vector<LabelRecord> allLabels() const override { return {}; }
    bool showsAccountNames() const override { return false; }
    void update(const MappingRecord& mapping) override { updates.push_back(mapping); }

    // Replaces the tokens but leaves saved_ alone, so passing the saved tokens again acts as an
    // undo. The signal comes last because listeners read form().
    void edit(std::vector<RuleToken> tokens) {
        form_.tokens = std::move(tokens);
        Q_EMIT changed();
    }

    std::vector<MappingRecord> updates;

private:
    SmartFolderForm form_;
    SmartFolderForm saved_;
    bool isNew_;
};

// Records requests; the test answers them.
class ManualPreviewSource final : public RulePreviewSource {
public:
    struct Request {
        MappingRule::Tokens tokens;
        std::stop_token stop;
        Done done;
    };

    void preview(const MappingRule::Tokens& tokens, const std::vector<LabelRecord>&, std::size_t,
                 std::stop_token stop, Done done) override {
        // Keeps the callback without calling it, so the request stays open until the test answers.
        // The labels and the limit are not recorded.
        requests.push_back({tokens, stop, std::move(done)});
    }

    // Answers request `index` as the real source would: not at all once stopped.
    void answer(std::size_t index, Answer answer) {
        // The request stays in the list after its answer, so later indexes don't shift. An index
        // that was never requested throws from at().
        if (!requests.at(index).stop.stop_requested()) {
            requests.at(index).done(std::move(answer));
        }
    }

    std::vector<Request> requests;
};

// A pause that ends when the test says so.
class ManualPause final : public RulePreviewPause {
public:
    // A second start replaces the first callback, so two starts before elapse() lead to one call.
    void start(std::function<void()> elapsed) override { elapsed_ = std::move(elapsed); }
    void stop() override { elapsed_ = nullptr; }

    bool running() const { return bool(elapsed_); }
    void elapse() {
        // Emptied before the call, so a callback that starts the pause again keeps its new
        // callback.
        if (auto elapsed = std::exchange(elapsed_, nullptr)) {
            elapsed();
        }
    }

private:
    std::function<void()> elapsed_;
};

// The total and the number of samples are independent: previewOf(1234, 20, true) is an estimate of
// 1,234 with 20 samples.
inline RulePreview previewOf(std::int64_t total, std::size_t samples, bool estimate = false) {
    RulePreview preview;
    preview.totalConversations = total;
    preview.isEstimate = estimate;
    for (std::size_t index = 0; index < samples; ++index) {
        RulePreview::Conversation sample;
        sample.accountId = "a";
        sample.threadId = "t" + std::to_string(index);
        sample.senders = {"Sender " + std::to_string(index)};
        sample.subject = "Sample subject " + std::to_string(index);
        // Sample 0 is the newest and each later one is an hour older, which keeps the list in
        // newest-first order.
        sample.latestDate =
            std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000 - 3600 * index));
        sample.messageCount = std::int64_t(index % 3 + 1);
        preview.samples.push_back(sample);
    }
    return preview;
}

} // namespace corvane::testing
