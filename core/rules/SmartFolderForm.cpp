/*
 * Holds one Smart Folder's settings while they are edited, from loading a record to deciding
 * whether anything needs saving. editing() fills the form, the change methods update related
 * fields together, and isComplete() reads the errors those methods leave behind. Two flags steer
 * this: nameEdited stops labels from renaming the folder, and outputFolderPicked separates a
 * folder chosen in this form from one merely loaded.
 */
#include "core/rules/SmartFolderForm.h"

#include "core/rules/RuleDraft.h"
#include "core/text/UnicodeText.h"

#include <unordered_set>

namespace corvane {

namespace {

std::string trimmedName(const std::string& name) {
    return unicode::trim(name, unicode::isWhitespace);
}

// The pointer refers into the given vector, so it is good only until that vector changes; null
// means the rule has no label.
const RuleToken::Label* firstLabel(const std::vector<RuleToken>& tokens) {
    for (const auto& token : tokens) {
        if (const auto* label = std::get_if<RuleToken::Label>(&token.kind)) {
            return label;
        }
    }
    return nullptr;
}

// "." and ".." resolved and any trailing separator dropped, as a standardised file URL's path.
std::filesystem::path standardized(const std::filesystem::path& path) {
    std::filesystem::path normal = path.lexically_normal();
    // Normalizing keeps a trailing separator: "/a/b/../c/" becomes "/a/c/", which has no filename,
    // and its parent path is "/a/c". A bare root has no relative part and stays as it is.
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

} // namespace

SmartFolderForm SmartFolderForm::editing(const MappingRecord& record,
                                         const std::vector<LabelRecord>& labels) {
    SmartFolderForm form;
    form.tokens = RuleToken::restored(record, labels);
    form.name = record.displayName;
    // A stored name counts as typed, so changing the rule's first label does not replace it.
    form.nameEdited = true;
    if (record.outputPath) {
        // outputFolderPicked stays false here, so outputFolderToSave() returns nothing until a
        // folder is chosen again.
        form.outputFolder = std::filesystem::path(*record.outputPath);
    }
    // A stored format that is not recognized opens as markdown.
    form.messageFormat = messageFormatFromString(record.messageFormat).value_or(MessageFormat::markdown);
    form.extractAttachments = attachmentsModeFromString(record.attachmentsMode) == AttachmentsMode::extracted;
    form.attachmentTypes = record.attachmentTypes;
    form.excludeInlineImages = record.excludeInlineImages;
    form.includeRawEml = record.includeRawEml;
    form.summarizePresetId = record.summarizePresetId;
    // Automatic summaries need a preset; chooseSummaryPreset() keeps the same rule when the preset
    // is cleared.
    form.autoSummarize = record.summarizePresetId && record.autoSummarize;
    return form;
}

AttachmentsMode SmartFolderForm::attachmentsMode() const {
    return extractAttachments ? AttachmentsMode::extracted : AttachmentsMode::metadataOnly;
}

MappingRule::Tokens SmartFolderForm::savedRule() const {
    MappingRule::Tokens saved;
    saved.reserve(tokens.size());
    for (const auto& token : tokens) {
        saved.push_back(token.saved());
    }
    return saved;
}

std::string SmartFolderForm::ruleJSON() const {
    return RuleToken::encodedRule(tokens);
}

std::string SmartFolderForm::trimmedAttachmentTypes() const {
    return unicode::trimWhitespaceAndNewlines(attachmentTypes);
}

std::optional<std::filesystem::path> SmartFolderForm::outputFolderToSave() const {
    return outputFolderPicked ? outputFolder : std::nullopt;
}

// Accounts come in order of first appearance, since insert reports true only for a new id: labels
// from accounts A, B, A give A, B.
std::vector<std::string> SmartFolderForm::accountIds() const {
    std::vector<std::string> ids;
    std::unordered_set<std::string> seen;
    for (const auto& token : tokens) {
        if (const auto* label = std::get_if<RuleToken::Label>(&token.kind);
            label && seen.insert(label->accountId).second) {
            ids.push_back(label->accountId);
        }
    }
    return ids;
}

// The name is tested directly as well as through nameError, because a new form has a blank name
// but no error until nameChanged() runs.
bool SmartFolderForm::isComplete() const {
    return firstLabel(tokens) && !trimmedName(name).empty() && !nameError && outputFolder &&
           !outputFolderError;
}

// Clearing the name also counts as an edit, so later rule changes do not fill it in again.
void SmartFolderForm::nameChanged() {
    nameEdited = true;
    if (trimmedName(name).empty()) {
        nameError = "Name cannot be empty";
    } else {
        nameError.reset();
    }
}

void SmartFolderForm::ruleChanged(const std::vector<RuleToken>& newTokens) {
    if (nameEdited) {
        return;
    }
    // With no label left in the rule, the name keeps its last value.
    if (const auto* label = firstLabel(newTokens)) {
        name = label->name;
    }
}

void SmartFolderForm::ruleEdited(const RuleDraft& draft) {
    tokens = draft.tokens();
    ruleChanged(tokens);
}

// The folder is kept even when it has a problem, and the problem then holds isComplete() at false.
// Choosing a folder without one clears the earlier error.
void SmartFolderForm::choseOutputFolder(std::filesystem::path folder, std::optional<std::string> problem) {
    outputFolder = std::move(folder);
    outputFolderPicked = true;
    outputFolderError = std::move(problem);
}

void SmartFolderForm::chooseSummaryPreset(std::optional<std::string> presetId) {
    summarizePresetId = std::move(presetId);
    if (!summarizePresetId) {
        autoSummarize = false;
    }
}

// True only for a step from off to on: picking a first preset or switching automatic summaries on.
// Swapping one preset for another gives false.
bool SmartFolderForm::turnsOnSummaries(const SummaryState& before) const {
    if (summarizePresetId && !before.presetId) {
        return true;
    }
    return autoSummarize && !before.autoSummarize;
}

bool SmartFolderForm::hasChanges(const SmartFolderForm& earlier) const {
    if (trimmedName(name) != trimmedName(earlier.name) || ruleDiffers(earlier)) {
        return true;
    }
    // Presence is compared first, so when the paths are compared both forms have one.
    if (outputFolder.has_value() != earlier.outputFolder.has_value() ||
        (outputFolder && standardized(*outputFolder) != standardized(*earlier.outputFolder))) {
        return true;
    }
    if (messageFormat != earlier.messageFormat || extractAttachments != earlier.extractAttachments) {
        return true;
    }
    // The attachment filter only means something while attachments are extracted.
    if (extractAttachments && (trimmedAttachmentTypes() != earlier.trimmedAttachmentTypes() ||
                               excludeInlineImages != earlier.excludeInlineImages)) {
        return true;
    }
    return includeRawEml != earlier.includeRawEml || summarizePresetId != earlier.summarizePresetId ||
           autoSummarize != earlier.autoSummarize;
}

bool SmartFolderForm::ruleDiffers(const SmartFolderForm& earlier) const {
    // Compares stored forms because RuleToken equality looks only at ids, which differ between two
    // restorations of the same rule.
    return savedRule() != earlier.savedRule();
}

std::optional<LabelRecord> SmartFolderForm::targetLabel(const std::vector<LabelRecord>& labels) const {
    // Only the first label is looked up; if it has no record, later labels in the rule are not
    // tried.
    const auto* label = firstLabel(tokens);
    if (!label) {
        return std::nullopt;
    }
    for (const auto& record : labels) {
        if (record.accountId == label->accountId && record.labelId == label->id) {
            return record;
        }
    }
    return std::nullopt;
}

} // namespace corvane
