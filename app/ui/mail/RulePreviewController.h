#pragma once

// moc cannot parse <chrono>, which the preview types bring in; it needs none of them.
#ifndef Q_MOC_RUN
#include "app/ui/mail/RulePreviewSource.h"
#include "app/ui/mail/RulePreviewState.h"
#endif

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace corvane {

// Decides when the rule preview asks Gmail: a pause after the last edit, one request for the
// latest rule, nothing again for a rule already previewed, and no answer from a superseded
// request.
class RulePreviewController final : public QObject {
    Q_OBJECT

public:
    static constexpr std::size_t sampleSize = 20;

    using Labels = std::function<std::vector<LabelRecord>()>;

    // Whether a rule names any label; a rule without one has nothing to preview.
    static bool hasLabel(const MappingRule::Tokens& tokens);

    RulePreviewController(RulePreviewSource& source, RulePreviewPause& pause, Labels labels,
                          QObject* parent = nullptr);
    ~RulePreviewController() override;

    const RulePreviewState& state() const { return state_; }
    const std::optional<MappingRule::Tokens>& previewed() const { return previewed_; }

    // The editor's rule, in stored form; a changed rule cancels the running load and starts one.
    void setRule(const MappingRule::Tokens& tokens);
    // Asks again, without the pause, for the current rule.
    void retry();

Q_SIGNALS:
    void stateChanged();

private:
    struct Load;

    void load(const MappingRule::Tokens& tokens, bool pause);
    void request(const MappingRule::Tokens& tokens, std::shared_ptr<Load> load);
    void answer(const MappingRule::Tokens& tokens, RulePreviewSource::Answer answer);
    void setState(RulePreviewState state);
    void cancelRunning();

    RulePreviewSource& source_;
    RulePreviewPause& pause_;
    Labels labels_;
    RulePreviewState state_;
    std::optional<MappingRule::Tokens> previewed_;
    // The preview of `previewed_`, shown again when its rule comes back.
    std::optional<RulePreview> lastLoaded_;
    std::optional<MappingRule::Tokens> rule_;
    std::shared_ptr<Load> running_;
};

} // namespace corvane
