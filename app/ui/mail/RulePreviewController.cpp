#include "app/ui/mail/RulePreviewController.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

// One load of the rule's keyed task, or one retry; `stop` ends it without writing.
struct RulePreviewController::Load {
    std::stop_source stop;
    bool isRetry = false;
};

bool RulePreviewController::hasLabel(const MappingRule::Tokens& tokens) {
    return std::any_of(tokens.begin(), tokens.end(), [](const MappingRuleToken& token) {
        return token.kind == MappingRuleToken::Kind::label;
    });
}

RulePreviewController::RulePreviewController(RulePreviewSource& source, RulePreviewPause& pause,
                                             Labels labels, QObject* parent)
    : QObject(parent), source_(source), pause_(pause), labels_(std::move(labels)) {}

RulePreviewController::~RulePreviewController() {
    cancelRunning();
}

void RulePreviewController::cancelRunning() {
    pause_.stop();
    if (running_) {
        running_->stop.request_stop();
        running_.reset();
    }
}

void RulePreviewController::setRule(const MappingRule::Tokens& tokens) {
    if (rule_ == tokens) {
        return;
    }
    rule_ = tokens;
    cancelRunning();
    load(tokens, true);
}

void RulePreviewController::retry() {
    if (!rule_) {
        return;
    }
    previewed_.reset();
    const MappingRule::Tokens tokens = *rule_;
    if (!hasLabel(tokens)) {
        setState(RulePreviewState{RulePreviewState::NoRule{}});
        return;
    }
    auto load = std::make_shared<Load>();
    load->isRetry = true;
    setState(RulePreviewState{RulePreviewState::Loading{}});
    request(tokens, std::move(load));
}

void RulePreviewController::load(const MappingRule::Tokens& tokens, bool pause) {
    if (!hasLabel(tokens)) {
        previewed_.reset();
        setState(RulePreviewState{RulePreviewState::NoRule{}});
        return;
    }
    if (previewed_ == tokens) {
        // A newer rule's load may have been cancelled mid-way and left "loading" behind.
        if (lastLoaded_) {
            setState(RulePreviewState{RulePreviewState::Loaded{*lastLoaded_}});
        }
        return;
    }
    auto load = std::make_shared<Load>();
    running_ = load;
    if (!pause) {
        setState(RulePreviewState{RulePreviewState::Loading{}});
        request(tokens, std::move(load));
        return;
    }
    QPointer<RulePreviewController> self(this);
    pause_.start([self, tokens, load] {
        if (!self || load->stop.stop_requested()) {
            return;
        }
        self->setState(RulePreviewState{RulePreviewState::Loading{}});
        self->request(tokens, load);
    });
}

void RulePreviewController::request(const MappingRule::Tokens& tokens, std::shared_ptr<Load> load) {
    QPointer<RulePreviewController> self(this);
    source_.preview(tokens, labels_(), sampleSize, load->stop.get_token(),
                    [self, tokens, load](RulePreviewSource::Answer answer) {
                        if (!self || load->stop.stop_requested()) {
                            return;
                        }
                        // A retry is not cancelled by edits, so its answer may be for a rule
                        // the user has left: it must not replace the newer rule's preview.
                        if (load->isRetry && self->rule_ != tokens) {
                            return;
                        }
                        if (self->running_ == load) {
                            self->running_.reset();
                        }
                        self->answer(tokens, std::move(answer));
                    });
}

void RulePreviewController::answer(const MappingRule::Tokens& tokens, RulePreviewSource::Answer answer) {
    if (auto* preview = std::get_if<RulePreview>(&answer)) {
        previewed_ = tokens;
        lastLoaded_ = *preview;
        setState(RulePreviewState{RulePreviewState::Loaded{std::move(*preview)}});
        return;
    }
    previewed_.reset();
    setState(RulePreviewState{RulePreviewState::Failed{std::get<std::string>(std::move(answer))}});
}

void RulePreviewController::setState(RulePreviewState state) {
    if (state == state_) {
        return;
    }
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

} // namespace corvane
