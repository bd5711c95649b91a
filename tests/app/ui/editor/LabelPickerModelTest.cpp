#include "app/ui/editor/LabelPickerModel.h"

#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

const AccountRecord ada{"ada", "ada@example.com", "r", std::nullopt, 1, 1, std::nullopt};
const AccountRecord bob{"bob", "bob@example.com", "r", std::nullopt, 1, 1, std::nullopt};

LabelRecord label(const std::string& account, const std::string& id, const std::string& name,
                  const std::string& type = "user") {
    return {account, id, name, type, std::nullopt};
}

TEST(LabelPickerModelTest, SectionsHideGmailsOwnBinAndSpamButNotAUserLabelCalledSpam) {
    LabelPickerModel model;
    model.setAccounts({ada});
    model.setLabels({label("ada", "INBOX", "INBOX", "system"), label("ada", "TRASH", "TRASH", "system"),
                     label("ada", "SPAM", "SPAM", "system"), label("ada", "DRAFT", "DRAFT", "system"),
                     label("ada", "UNREAD", "UNREAD", "system"), label("ada", "CHAT", "CHAT", "system"),
                     label("ada", "CATEGORY_PERSONAL", "CATEGORY_PERSONAL", "system"),
                     label("ada", "SPAM", "My spam"), label("bob", "Label_1", "Not connected")});
    const auto sections = model.sections("");
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_FALSE(sections[0].title) << "one account: no titles";
    std::vector<std::string> names;
    for (const auto& shown : sections[0].labels) {
        names.push_back(shown.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"My spam", "INBOX", "CATEGORY_PERSONAL"}));

    model.toggleCollapsed("ada");
    EXPECT_EQ(model.shownLabels(sections[0], "").size(), 3u) << "a section without a title cannot collapse";
    EXPECT_TRUE(model.sections("zzz").empty());
}

TEST(LabelPickerModelTest, ASpaceOpensCollapsedSectionsAndListsEverything) {
    LabelPickerModel model;
    model.setAccounts({ada, bob});
    model.setLabels({label("ada", "Label_1", "Receipts"), label("bob", "Label_2", "Trips")});
    model.toggleCollapsed("ada");
    auto sections = model.sections("");
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].title, "ada@example.com");
    EXPECT_TRUE(model.shownLabels(sections[0], "").empty());
    sections = model.sections(" ");
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(model.shownLabels(sections[0], " ").size(), 1u);

    // Two accounts, one matching: one section, with its title.
    sections = model.sections("tri");
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].title, "bob@example.com");
}

TEST(LabelPickerModelTest, AFailedCountIsAskedForAgainAndAnArrivedOneNever) {
    LabelPickerModel model;
    std::vector<std::vector<std::string>> asked;
    model.requestCounts({{"ada", "Label_1"}});
    model.setCountSource(
        [&](std::string, std::vector<std::string> ids) -> QCoro::Task<std::map<std::string, std::int64_t>> {
            asked.push_back(ids);
            std::map<std::string, std::int64_t> answer;
            for (const auto& id : ids) {
                if (id == "Label_1") {
                    answer[id] = 12; // Label_2 fails
                }
            }
            co_return answer;
        });
    model.requestCounts({{"ada", "Label_1"}, {"ada", "Label_2"}, {"ada", "Label_1"}});
    ASSERT_TRUE(waitUntil([&] { return model.count("ada", "Label_1").has_value(); }));
    EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"Label_1", "Label_2"}}))
        << "asked once, before the cache was set not at all";
    EXPECT_EQ(*model.count("ada", "Label_1"), 12);
    EXPECT_FALSE(model.count("ada", "Label_2"));

    model.setLabels({label("ada", "Label_1", "Renamed")});
    model.requestCounts({{"ada", "Label_1"}, {"ada", "Label_2"}});
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked[1], std::vector<std::string>{"Label_2"});
    EXPECT_FALSE(model.count("ada", "Never"));
}

} // namespace
} // namespace corvane::testing
