#include "app/ui/sidebar/AccountDetailContent.h"

#include "app/ui/sidebar/FirstRunSteps.h"
#include "app/ui/sidebar/SmartFolderChooserModel.h"
#include "core/model/MappingRule.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

LabelRecord label(std::string id, std::string name, std::string type = "user") {
    return {.accountId = "acc",
            .labelId = std::move(id),
            .name = std::move(name),
            .type = std::move(type),
            .color = {}};
}

MappingRecord folder(std::string id, std::string name,
                     std::vector<std::pair<std::string, std::string>> labels = {}) {
    MappingRecord record;
    record.id = std::move(id);
    record.displayName = std::move(name);
    MappingRule::Tokens tokens;
    for (const auto& [account, labelId] : labels) {
        if (!tokens.empty()) {
            tokens.push_back(
                {.kind = MappingRuleToken::Kind::op, .value = "OR", .labelName = {}, .accountId = {}});
        }
        tokens.push_back(MappingRuleToken::label(labelId, account));
    }
    record.ruleJSON = MappingRule::encoded(tokens);
    return record;
}

std::vector<std::string> ids(const std::vector<LabelGridRow>& rows) {
    std::vector<std::string> result;
    for (const LabelGridRow& row : rows) {
        result.push_back(row.label.labelId);
    }
    return result;
}

TEST(AccountDetailContentTest, GroupsLabelsAndHidesSystemLabelsNoRuleNames) {
    const std::vector<LabelRecord> labels{label("INBOX", "INBOX", "system"), label("SPAM", "SPAM", "system"),
                                          label("TRASH", "TRASH", "system"), label("L1", "Bills"),
                                          label("L2", "Travel")};
    const std::vector<MappingRecord> mappings{
        folder("m1", "beta", {{"acc", "L1"}}), folder("m2", "Alpha", {{"acc", "L1"}}),
        folder("m3", "Junk", {{"acc", "SPAM"}}), folder("m4", "Other account", {{"acc-2", "L2"}})};

    const AccountDetailContent content = AccountDetailContent::of("acc", labels, mappings);

    EXPECT_EQ(ids(content.mirrored), (std::vector<std::string>{"L1", "SPAM"}));
    EXPECT_EQ(ids(content.unmirrored), (std::vector<std::string>{"L2", "INBOX"}));
    ASSERT_EQ(content.mirrored[0].folders.size(), 2u);
    EXPECT_EQ(content.mirrored[0].folders[0].displayName, "Alpha") << "chips by name, ignoring case";
    EXPECT_FALSE(content.hasNoLabels);
}

TEST(AccountDetailContentTest, NoLabelsIsNotAnEmptyGrid) {
    EXPECT_TRUE(AccountDetailContent::of("acc", {}, {}).hasNoLabels);
    const AccountDetailContent hiddenOnly =
        AccountDetailContent::of("acc", {label("SPAM", "SPAM", "system")}, {});
    EXPECT_FALSE(hiddenOnly.hasNoLabels);
    EXPECT_TRUE(hiddenOnly.mirrored.empty());
    EXPECT_TRUE(hiddenOnly.unmirrored.empty());
}

TEST(AccountDetailContentTest, CountHelp) {
    EXPECT_EQ(conversationCountHelp(std::nullopt), "");
    EXPECT_EQ(conversationCountHelp(1), "1 conversation");
    EXPECT_EQ(conversationCountHelp(0), "0 conversations");
}

std::vector<MappingRecord> folders(int count) {
    std::vector<MappingRecord> result;
    for (int index = 0; index < count; ++index) {
        result.push_back(folder("m" + std::to_string(index), "Folder " + std::to_string(index)));
    }
    return result;
}

TEST(SmartFolderChooserModelTest, SearchHighlightAndHeight) {
    EXPECT_FALSE(SmartFolderChooserModel(folders(6)).showsSearchField());
    EXPECT_TRUE(SmartFolderChooserModel(folders(7)).showsSearchField());
    EXPECT_EQ(SmartFolderChooserModel::listHeight(1), 40);
    EXPECT_EQ(SmartFolderChooserModel::listHeight(3), 32 * 3 + 9 + 8);
    EXPECT_EQ(SmartFolderChooserModel::listHeight(13), 320);

    std::vector<MappingRecord> named{folder("a", "Receipts"), folder("b", "Récital"), folder("c", "Travel")};
    SmartFolderChooserModel model(named);
    model.setQuery("REC");
    EXPECT_EQ(model.filtered().size(), 2u) << "case and accents ignored";
    EXPECT_EQ(model.highlighted(), 1);
    model.setQuery("zzz");
    EXPECT_EQ(model.choices().size(), 1u);
    EXPECT_EQ(model.highlighted(), 0);
    EXPECT_TRUE(std::holds_alternative<SmartFolderChooserModel::NewFolder>(*model.highlightedChoice()));
    model.setQuery("  ");
    EXPECT_EQ(model.filtered().size(), 3u) << "a query of blanks filters nothing";
    EXPECT_EQ(model.highlighted(), 1);

    model.setQuery("");
    model.moveHighlightUp();
    EXPECT_EQ(model.highlighted(), 0);
    for (int step = 0; step < 10; ++step) {
        model.moveHighlightDown();
    }
    EXPECT_EQ(model.highlighted(), 3);
    model.setHighlighted(9);
    EXPECT_FALSE(model.highlightedChoice()) << "an out-of-range highlight chooses nothing";
}

TEST(FirstRunStepsTest, States) {
    using S = SetupStepState;
    struct Case {
        bool client, accounts;
        std::array<S, 3> expected;
    };
    for (const Case& each : std::vector<Case>{{false, false, {S::current, S::pending, S::pending}},
                                              {true, false, {S::done, S::current, S::pending}},
                                              {true, true, {S::done, S::done, S::current}},
                                              {false, true, {S::current, S::pending, S::pending}}}) {
        const FirstRunSteps steps{each.client, each.accounts};
        for (int step = 0; step < 3; ++step) {
            EXPECT_EQ(steps.state(step), each.expected[static_cast<std::size_t>(step)])
                << each.client << each.accounts << step;
        }
    }
}

} // namespace
} // namespace corvane
