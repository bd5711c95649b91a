/*
 * Prepares the state that editor tests start from. The constructor connects the fake chooser and
 * alerts to the state and then sets one account with four labels, and addSecondAccount extends
 * both. The helpers turn those labels into stored records and changed drafts, so tests can build
 * rules without writing their JSON by hand. The state keeps pointers to the two fakes, so they
 * live in the fixture beside it.
 */
#pragma once

#include "app/platform/FakeAlerts.h"
#include "app/platform/FakeFolderChooser.h"
#include "app/state/LaunchStatus.h"
#include "app/ui/editor/SmartFolderEditorModel.h"
#include "core/model/MappingRule.h"
#include "core/rules/RuleToken.h"
#include "tests/app/support/StateTestFixture.h"

#include <QUndoGroup>

#include <string>
#include <vector>

namespace corvane::testing {

// A state with one account (two with `secondAccount`), its labels, and fake folder panels and
// alerts; no storage is opened.
class EditorTestFixture : public StateTestFixture {
public:
    EditorTestFixture() {
        state->actionRequests().setUserActionPorts({.folderChooser = &chooser, .alerts = &alerts});
        state->accounts().setAccounts({ada});
        state->accounts().setLabelsByAccount({{ada.id, {inbox, receipts, trips, trash}}});
    }

    void addSecondAccount() {
        state->accounts().setAccounts({ada, bob});
        // Setting the labels takes the complete map, so it starts from a copy of the present one;
        // otherwise Ada's labels would be lost.
        auto labels = state->accounts().labelsByAccount();
        labels[bob.id] = {LabelRecord{bob.id, "Label_9", "Bob’s", "user", std::nullopt}};
        state->accounts().setLabelsByAccount(labels);
    }

    // A stored Smart Folder over the labels, joined by OR.
    MappingRecord mapping(const std::vector<LabelRecord>& labels,
                          const std::string& name = "Receipts") const {
        std::vector<RuleToken> tokens;
        for (const auto& label : labels) {
            if (!tokens.empty()) {
                tokens.emplace_back(RuleToken::Op{"OR"}, "OR");
            }
            tokens.emplace_back(label);
        }
        MappingRecord record;
        // The id comes from the first label alone. The list must therefore not be empty, and two
        // mappings that start with the same label get the same id.
        record.id = MappingIdentity::stableId(labels.front().accountId, labels.front().labelId);
        record.ruleJSON = RuleToken::encodedRule(tokens);
        record.displayName = name;
        record.layout = "markdownFiles";
        record.status = "active";
        record.outputPath = (folder.path() / "out").string();
        record.attachmentsMode = "metadataOnly";
        record.messageFormat = "markdown";
        return record;
    }

    // Works on its own copy of the draft and returns it, so the caller's draft stays as it was.
    static RuleDraft withLabel(RuleDraft draft, const Uuid& itemId, const LabelRecord& label) {
        draft.setNode(RuleDraftLabel::from(label), itemId);
        return draft;
    }

    const AccountRecord ada{"ada@example.com", "ada@example.com", "google:ada", std::nullopt, 1, 1,
                            std::nullopt};
    const AccountRecord bob{"bob@example.com", "bob@example.com", "google:bob", std::nullopt, 1, 1,
                            std::nullopt};
    const LabelRecord inbox{"ada@example.com", "INBOX", "INBOX", "system", std::nullopt};
    const LabelRecord receipts{"ada@example.com", "Label_1", "Receipts", "user", "#2da44e"};
    const LabelRecord trips{"ada@example.com", "Label_2", "Trips", "user", std::nullopt};
    const LabelRecord trash{"ada@example.com", "TRASH", "TRASH", "system", std::nullopt};
    FakeFolderChooser chooser;
    FakeAlerts alerts;
    QUndoGroup undo;
};

} // namespace corvane::testing
