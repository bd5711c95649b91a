/*
 * Checks the state behind the Smart Folder editing form: loading a stored record, deriving a
 * default name from the rule, deciding whether the form can be saved, and detecting changes. Most
 * tests start from a form that is known to be good, copy it, alter one thing and look at the
 * verdict. The form is a plain value, so a copy taken before editing serves as the saved state to
 * compare with. Edits made straight to a field are followed by the matching notification, such as
 * nameChanged, when the test needs the form to react.
 */
#include "core/rules/SmartFolderForm.h"

#include "core/rules/RuleDraft.h"
#include "tests/model/RuleTestTokens.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace ruletest;

RuleToken labelToken(std::string account, std::string id, std::string name, std::string display = "") {
    // `name` is copied rather than moved because the second argument reads it too, and the order
    // in which arguments are evaluated is not fixed.
    return RuleToken(RuleToken::Label{std::move(account), std::move(id), name, std::nullopt},
                     display.empty() ? name : display);
}
RuleToken opToken(std::string text) {
    return RuleToken(RuleToken::Op{text}, text);
}

// The label is stored under the name "Old" and the attachment types are padded with spaces, so
// tests can see whether loading refreshes the one and trimming handles the other.
MappingRecord storedFolder() {
    MappingRecord record;
    record.id = "m1";
    record.displayName = "Receipts";
    record.ruleJSON = MappingRule::encoded({label("Label_1", "a", "Old"), op("OR"), label("INBOX", "b")});
    record.outputPath = "/home/me/Mail/Receipts";
    record.messageFormat = "simpleMarkdown";
    record.attachmentsMode = "extracted";
    record.attachmentTypes = " pdf ";
    record.summarizePresetId = "p1";
    record.autoSummarize = true;
    return record;
}

TEST(SmartFolderForm, OpensAStoredSmartFolder) {
    const auto form =
        SmartFolderForm::editing(storedFolder(), {labelRecord("a", "Label_1", "Receipts", "user", "#ff0")});
    EXPECT_EQ(form.name, "Receipts");
    EXPECT_TRUE(form.nameEdited);
    // The display text comes from the label record passed in, not from the "Old" stored in the
    // rule.
    EXPECT_EQ(form.tokens.at(0).display, "Receipts");
    EXPECT_EQ(form.outputFolder, std::filesystem::path("/home/me/Mail/Receipts"));
    EXPECT_FALSE(form.outputFolderPicked);
    // A folder that was merely loaded is not offered for saving; one chosen through
    // choseOutputFolder is.
    EXPECT_EQ(form.outputFolderToSave(), std::nullopt);
    EXPECT_EQ(form.messageFormat, MessageFormat::simpleMarkdown);
    EXPECT_TRUE(form.extractAttachments);
    EXPECT_EQ(form.attachmentsMode(), AttachmentsMode::extracted);
    EXPECT_EQ(form.trimmedAttachmentTypes(), "pdf");
    EXPECT_TRUE(form.autoSummarize);
    EXPECT_EQ(form.accountIds(), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(form.isComplete());

    // Stored text that is not recognised falls back instead of failing: "rtf" becomes markdown,
    // and "Extracted" with a capital does not match. Without a preset, the stored autoSummarize
    // flag is ignored.
    auto odd = storedFolder();
    odd.messageFormat = "rtf";
    odd.attachmentsMode = "Extracted";
    odd.summarizePresetId.reset();
    const auto oddForm = SmartFolderForm::editing(odd, {});
    EXPECT_EQ(oddForm.messageFormat, MessageFormat::markdown);
    EXPECT_FALSE(oddForm.extractAttachments);
    EXPECT_FALSE(oddForm.autoSummarize);
}

TEST(SmartFolderForm, DefaultNameComesFromTheFirstLabelUntilTyped) {
    SmartFolderForm form;
    // The opening parenthesis is skipped to reach the first label, and its name "Receipts" wins
    // over the display text "Shown".
    form.tokens = {RuleToken(RuleToken::GroupOpen{}, "("), labelToken("a", "L1", "Receipts", "Shown"),
                   opToken("OR"), labelToken("a", "L2", "Bills")};
    form.ruleChanged(form.tokens);
    EXPECT_EQ(form.name, "Receipts");
    // A rule without labels offers no new name, so the earlier one stays instead of being blanked.
    form.ruleChanged({RuleToken(RuleToken::TimeRange{"last 1 day"}, "last 1 day")});
    EXPECT_EQ(form.name, "Receipts");

    RuleDraft draft(RuleDraftGroup{RuleOperator::Or, {}});
    draft.add(RuleDraftLabel("a", "L2", "Bills"), RuleOperator::Or);
    form.ruleEdited(draft);
    EXPECT_EQ(form.name, "Bills");
    // A group holding one label becomes a single token, with no parentheses or operator around it.
    EXPECT_EQ(form.tokens.size(), 1u);

    form.name = "Mine";
    // Called after the field holds the new text. From here on the same draft that produced "Bills"
    // must leave the name alone.
    form.nameChanged();
    form.ruleEdited(draft);
    EXPECT_EQ(form.name, "Mine");
    EXPECT_FALSE(form.nameError);

    // A stored Smart Folder never takes a name from its rule.
    auto stored = SmartFolderForm::editing(storedFolder(), {});
    stored.ruleEdited(draft);
    EXPECT_EQ(stored.name, "Receipts");
}

// The first form is complete, and each copy below breaks one requirement, so a failure points to
// that requirement.
TEST(SmartFolderForm, Completeness) {
    SmartFolderForm form;
    form.tokens = {labelToken("a", "L1", "Receipts")};
    form.name = "Receipts";
    form.choseOutputFolder("/tmp/out");
    EXPECT_TRUE(form.isComplete());
    EXPECT_EQ(form.outputFolderToSave(), std::filesystem::path("/tmp/out"));

    auto blank = form;
    blank.name = " \t ";
    blank.nameChanged();
    EXPECT_EQ(blank.nameError, "Name cannot be empty");
    EXPECT_FALSE(blank.isComplete());
    blank.name = "\n"; // line breaks are not trimmed
    // This call also clears the error left by the blank name, so validation works in both
    // directions.
    blank.nameChanged();
    EXPECT_FALSE(blank.nameError);
    EXPECT_TRUE(blank.isComplete());

    // A time range alone is not enough; the rule needs a label.
    auto timeOnly = form;
    timeOnly.tokens = {RuleToken(RuleToken::TimeRange{"last 1 day"}, "last 1 day")};
    EXPECT_FALSE(timeOnly.isComplete());

    auto noFolder = form;
    noFolder.outputFolder.reset();
    EXPECT_FALSE(noFolder.isComplete());

    auto badFolder = form;
    badFolder.choseOutputFolder("/tmp/out", "That folder is inside another Smart Folder.");
    EXPECT_FALSE(badFolder.isComplete());
    // Choosing again without a message clears the earlier folder error, which would otherwise keep
    // blocking the form.
    badFolder.choseOutputFolder("/tmp/other");
    EXPECT_TRUE(badFolder.isComplete());
}

TEST(SmartFolderForm, ChangesAgainstTheSavedState) {
    const auto saved = SmartFolderForm::editing(storedFolder(), {});
    struct Case {
        const char* name;
        std::function<void(SmartFolderForm&)> change;
        bool changed;
    };
    // Text fields compare trimmed but case-sensitive, and folders compare as normalised paths, so
    // a trailing slash or "." is no change. Reloading with Label_1 now called "New" does count as
    // a change, while a new display text or colour does not.
    const std::vector<Case> cases{
        {"nothing", [](auto&) {}, false},
        {"name padded", [](auto& f) { f.name = "  Receipts\t"; }, false},
        {"name case", [](auto& f) { f.name = "receipts"; }, true},
        {"rule restored again",
         [](auto& f) { f = SmartFolderForm::editing(storedFolder(), {labelRecord("a", "Label_1", "New")}); },
         true},
        {"display and colour only",
         [](auto& f) {
             f.tokens[0].display = "Other";
             // Index 2 is the INBOX label, after Label_1 and the OR. std::get throws if the token
             // there is not a label, so this depends on the rule built in storedFolder.
             std::get<RuleToken::Label>(f.tokens[2].kind).colorHex = "#000";
         },
         false},
        {"op case", [](auto& f) { f.tokens[1] = opToken("or"); }, true},
        {"folder trailing slash", [](auto& f) { f.choseOutputFolder("/home/me/Mail/Receipts/"); }, false},
        {"folder dot component", [](auto& f) { f.choseOutputFolder("/home/me/./Mail/Receipts"); }, false},
        {"folder other", [](auto& f) { f.choseOutputFolder("/home/me/Mail/Bills"); }, true},
        {"folder removed", [](auto& f) { f.outputFolder.reset(); }, true},
        {"format", [](auto& f) { f.messageFormat = MessageFormat::html; }, true},
        {"attachment types padded", [](auto& f) { f.attachmentTypes = "pdf\n"; }, false},
        {"attachment types", [](auto& f) { f.attachmentTypes = "pdf, png"; }, true},
        {"inline images", [](auto& f) { f.excludeInlineImages = true; }, true},
        {"types while not extracting", [](auto& f) { f.extractAttachments = false; }, true},
        {"raw eml", [](auto& f) { f.includeRawEml = true; }, true},
        {"preset only", [](auto& f) { f.summarizePresetId = "p2"; }, true},
        {"auto summarize", [](auto& f) { f.autoSummarize = false; }, true},
        {"messages are not compared",
         [](auto& f) {
             f.nameError = "x";
             f.outputFolderError = "y";
             f.nameEdited = false;
         },
         false},
    };
    for (const auto& c : cases) {
        // Every case gets a fresh copy, so one change cannot leak into the next.
        auto form = saved;
        c.change(form);
        EXPECT_EQ(form.hasChanges(saved), c.changed) << c.name;
    }
    // With attachments off on both sides, their filter is not compared.
    auto off = saved;
    off.extractAttachments = false;
    auto offOther = off;
    offOther.attachmentTypes = "zip";
    offOther.excludeInlineImages = true;
    EXPECT_FALSE(offOther.hasChanges(off));

    auto reordered = saved;
    // Swapping the labels around OR selects the same mail but still counts as different, because
    // tokens are compared in order.
    std::swap(reordered.tokens[0], reordered.tokens[2]);
    EXPECT_TRUE(reordered.ruleDiffers(saved));
    EXPECT_FALSE(SmartFolderForm::editing(storedFolder(), {}).ruleDiffers(saved));
}

TEST(SmartFolderForm, Summaries) {
    SmartFolderForm form;
    form.summarizePresetId = "p1";
    form.autoSummarize = true;
    form.chooseSummaryPreset(std::nullopt);
    EXPECT_FALSE(form.autoSummarize);

    form.chooseSummaryPreset("p1");
    // The argument is the earlier preset and auto flag. Going from no preset to p1 turns summaries
    // on even with the flag off, while going from p0 to p1 does not.
    EXPECT_TRUE(form.turnsOnSummaries({std::nullopt, false}));
    EXPECT_FALSE(form.turnsOnSummaries({"p0", false}));
    form.autoSummarize = true;
    EXPECT_TRUE(form.turnsOnSummaries({"p0", false}));
    // With the flag on both before and now, a different preset is not a switch-on.
    EXPECT_FALSE(form.turnsOnSummaries({"p0", true}));
}

TEST(SmartFolderForm, TargetLabelIsTheFirstLabelOnly) {
    SmartFolderForm form;
    form.tokens = {RuleToken(RuleToken::GroupOpen{}, "("), labelToken("a", "L1", "One"), opToken("OR"),
                   labelToken("a", "L2", "Two")};
    // The first record shares the id L1 but belongs to account b, so a match on id alone would
    // return the wrong label.
    const std::vector<LabelRecord> labels{labelRecord("b", "L1", "Other account"),
                                          labelRecord("a", "L2", "Two"), labelRecord("a", "L1", "One")};
    EXPECT_EQ(form.targetLabel(labels), labels[2]);
    // The rule's second label is present here, but it is not used as a substitute for the missing
    // first one.
    EXPECT_EQ(form.targetLabel({labels[1]}), std::nullopt);
    EXPECT_EQ(SmartFolderForm{}.targetLabel(labels), std::nullopt);
}

} // namespace
} // namespace corvane
