#pragma once

#include "core/model/MappingRule.h"
#include "core/model/Records.h"
#include "core/rules/RulePreviewer.h"

#include <functional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

// Where the rule preview column asks what a rule finds in Gmail. `done` runs once on the GUI
// thread with the preview or the error text, unless `stop` was requested first.
class RulePreviewSource {
public:
    using Answer = std::variant<RulePreview, std::string>;
    using Done = std::function<void(Answer)>;

    virtual ~RulePreviewSource() = default;
    virtual void preview(const MappingRule::Tokens& tokens, const std::vector<LabelRecord>& labels,
                         std::size_t sampleSize, std::stop_token stop, Done done) = 0;
};

// The pause after an edit before the preview asks Gmail. start() replaces a running pause.
class RulePreviewPause {
public:
    virtual ~RulePreviewPause() = default;
    virtual void start(std::function<void()> elapsed) = 0;
    virtual void stop() = 0;
};

} // namespace corvane
