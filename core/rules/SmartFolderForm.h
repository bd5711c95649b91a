#pragma once

#include "core/model/MappingRule.h"
#include "core/model/Records.h"
#include "core/rules/RuleToken.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct RuleDraft;

// The editable state of one Smart Folder as the editor shows it. Forms are compared only
// through hasChanges and ruleDiffers.
struct SmartFolderForm {
    std::vector<RuleToken> tokens;
    std::string name; // as typed; never trimmed here
    bool nameEdited = false;
    std::optional<std::string> nameError;
    std::optional<std::filesystem::path> outputFolder;
    bool outputFolderPicked = false;
    std::optional<std::string> outputFolderError;
    MessageFormat messageFormat = MessageFormat::markdown;
    bool extractAttachments = false;
    std::string attachmentTypes;
    bool excludeInlineImages = false;
    bool includeRawEml = false;
    std::optional<std::string> summarizePresetId;
    bool autoSummarize = false;

    // The summary settings a change started from.
    struct SummaryState {
        std::optional<std::string> presetId;
        bool autoSummarize = false;
    };

    // The form of a stored Smart Folder; `labels` supply current label names and colours.
    static SmartFolderForm editing(const MappingRecord& record, const std::vector<LabelRecord>& labels);

    AttachmentsMode attachmentsMode() const;
    MappingRule::Tokens savedRule() const;
    std::string ruleJSON() const;
    std::string trimmedAttachmentTypes() const;
    std::optional<std::filesystem::path> outputFolderToSave() const;
    std::vector<std::string> accountIds() const;
    bool isComplete() const;

    void nameChanged();
    // Lets the first label name a Smart Folder whose name the user has not typed; the caller
    // assigns `tokens` itself.
    void ruleChanged(const std::vector<RuleToken>& newTokens);
    void ruleEdited(const RuleDraft& draft);
    void choseOutputFolder(std::filesystem::path folder, std::optional<std::string> problem = std::nullopt);
    void chooseSummaryPreset(std::optional<std::string> presetId);

    bool turnsOnSummaries(const SummaryState& before) const;
    bool hasChanges(const SmartFolderForm& earlier) const;
    bool ruleDiffers(const SmartFolderForm& earlier) const;

    // The label of the first label token, when it is among `labels`.
    std::optional<LabelRecord> targetLabel(const std::vector<LabelRecord>& labels) const;
};

} // namespace corvane
