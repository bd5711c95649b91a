/*
 * Tests the label picker without a window, in two layers. LabelPickerModel holds accounts, labels,
 * collapsed sections and message counts, and answers which sections and labels a query shows.
 * LabelPickerListModel lays that answer out as rows of headers, labels or one message line. Counts
 * arrive through a coroutine, so the tests wait for them with waitUntil, and the list model must
 * be told to relist after a section is collapsed.
 */
#include "app/ui/editor/LabelPickerModel.h"

#include "app/ui/editor/LabelPickerListModel.h"
#include "tests/app/support/StateTestFixture.h"

#include <gtest/gtest.h>
#include <QLocale>

#include <algorithm>
#include <set>

namespace corvane::testing {
namespace {

const AccountRecord ada{"ada", "ada@example.com", "r", std::nullopt, 1, 1, std::nullopt};
const AccountRecord bob{"bob", "bob@example.com", "r", std::nullopt, 1, 1, std::nullopt};

LabelRecord label(const std::string& account, const std::string& id, const std::string& name,
                  const std::string& type = "user") {
    return {account, id, name, type, std::nullopt};
}

// The type decides along with the id: the system label SPAM is hidden, while a user label with the
// same id is shown, ahead of the system labels. Bob's label is left out because his account was
// not set.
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
    // A query without a match gives no sections at all, rather than an empty one.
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
    // The query is not empty, which opens the collapsed sections, but a space filters nothing out,
    // so both sections remain with all their labels.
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
    // No source is set yet, so this request must leave no trace. If it marked the count as already
    // asked for, the request below would skip Label_1.
    model.requestCounts({{"ada", "Label_1"}});
    model.setCountSource(
        [&](std::string, std::vector<std::string> ids) -> QCoro::Task<std::map<std::string, std::int64_t>> {
            asked.push_back(ids);
            std::map<std::string, std::int64_t> answer;
            // An id missing from the answer stands for a count that could not be fetched.
            for (const auto& id : ids) {
                if (id == "Label_1") {
                    answer[id] = 12; // Label_2 fails
                }
            }
            co_return answer;
        });
    // Label_1 is named twice but asked for once, and the ids of one account go out together in a
    // single call.
    model.requestCounts({{"ada", "Label_1"}, {"ada", "Label_2"}, {"ada", "Label_1"}});
    ASSERT_TRUE(waitUntil([&] { return model.count("ada", "Label_1").has_value(); }));
    EXPECT_EQ(asked, (std::vector<std::vector<std::string>>{{"Label_1", "Label_2"}}))
        << "asked once, before the cache was set not at all";
    EXPECT_EQ(*model.count("ada", "Label_1"), 12);
    EXPECT_FALSE(model.count("ada", "Label_2"));

    // New labels do not discard the counts, which are kept by account and label id. The second
    // call therefore asks for Label_2 alone, whose count is still missing.
    model.setLabels({label("ada", "Label_1", "Renamed")});
    model.requestCounts({{"ada", "Label_1"}, {"ada", "Label_2"}});
    ASSERT_TRUE(waitUntil([&] { return asked.size() == 2; }));
    EXPECT_EQ(asked[1], std::vector<std::string>{"Label_2"});
    EXPECT_FALSE(model.count("ada", "Never"));
}

// The picker's rows for a query: "h" a header, "l" a label, "m" the line saying nothing matches.
TEST(LabelPickerListModelTest, RowsAndHeightFollowTheAccountsTheQueryAndTheCollapsedSections) {
    struct Case {
        std::vector<AccountRecord> accounts;
        std::vector<LabelRecord> labels;
        std::string query;
        std::set<std::string> collapsed;
        std::string rows;
        int height;
        QString message;
    };
    const std::vector<LabelRecord> three{label("ada", "Label_1", "Receipts"),
                                         label("ada", "Label_2", "Trips"), label("bob", "Label_3", "Travel")};
    // A header is 28 high, a label 26, and the list adds 12 in all; the message line makes 34 by
    // itself. Two headers and three labels thus give 56 + 78 + 12 = 146. A collapsed account
    // changes nothing when it is the single one or while a query is set. Headers depend on the
    // number of accounts and not of matches, so "rec" still shows one above its single label.
    const std::vector<Case> cases{
        {{ada}, three, "", {}, "ll", 2 * 26 + 12, {}},
        {{ada}, three, "", {"ada"}, "ll", 2 * 26 + 12, {}},
        {{ada, bob}, three, "", {}, "hllhl", 2 * 28 + 3 * 26 + 12, {}},
        {{ada, bob}, three, "", {"bob"}, "hllh", 2 * 28 + 2 * 26 + 12, {}},
        {{ada, bob}, three, "", {"ada", "bob"}, "hh", 2 * 28 + 12, {}},
        {{ada, bob}, three, "tr", {"ada", "bob"}, "hlhl", 2 * 28 + 2 * 26 + 12, {}},
        {{ada, bob}, three, "rec", {}, "hl", 28 + 26 + 12, {}},
        {{ada, bob}, {}, "", {}, "m", 34, "No labels"},
        {{ada, bob}, three, "foo", {}, "m", 34, "No labels match “foo”"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.rows + " for “" + test.query + "”");
        LabelPickerModel picker;
        picker.setAccounts(test.accounts);
        picker.setLabels(test.labels);
        for (const auto& account : test.collapsed) {
            picker.toggleCollapsed(account);
        }
        LabelPickerListModel rows(picker, std::nullopt);
        rows.setQuery(test.query);
        std::string kinds;
        for (int row = 0; row < rows.rowCount(); ++row) {
            // Uses the kind's number as an index into "hlm", so the enum must keep the order
            // header, label, message.
            kinds += "hlm"[static_cast<int>(rows.kind(row))];
        }
        EXPECT_EQ(kinds, test.rows);
        EXPECT_EQ(rows.contentHeight(), test.height);
        EXPECT_EQ(rows.labelCount(), static_cast<int>(std::count(kinds.begin(), kinds.end(), 'l')));
        if (!test.message.isEmpty()) {
            EXPECT_EQ(rows.index(0).data().toString(), test.message);
            // The message line is a row like the others, and disabling it keeps it from being
            // chosen.
            EXPECT_FALSE(rows.flags(rows.index(0)) & Qt::ItemIsEnabled);
        }
        for (int row = 0; row < rows.rowCount(); ++row) {
            if (rows.kind(row) == LabelPickerListModel::Kind::header) {
                // A query overrides the collapsed state in what is drawn, without changing the
                // stored state.
                const bool collapsed =
                    test.query.empty() && test.collapsed.contains(rows.section(row)->accountId);
                EXPECT_EQ(rows.index(row).data(LabelPickerListModel::collapsedRole).toBool(), collapsed);
                EXPECT_EQ(rows.index(row).data(LabelPickerListModel::countRole).toString().isEmpty(),
                          !collapsed)
                    << "a collapsed header counts its labels";
                EXPECT_EQ(bool(rows.flags(rows.index(row)) & Qt::ItemIsEnabled), test.query.empty())
                    << "headers do nothing while searching";
            }
        }
    }
}

// Counts arriving redraw the rows; collapsing a section takes its labels out of the arrow keys' order.
TEST(LabelPickerListModelTest, CountsAndCollapsingChangeTheRowsInPlace) {
    LabelPickerModel picker;
    picker.setAccounts({ada, bob});
    picker.setLabels({label("ada", "Label_1", "Receipts"), label("bob", "Label_2", "Trips")});
    picker.setCountSource(
        [](std::string, std::vector<std::string> ids) -> QCoro::Task<std::map<std::string, std::int64_t>> {
            std::map<std::string, std::int64_t> answer;
            for (const auto& id : ids) {
                answer[id] = 12'345;
            }
            co_return answer;
        });
    // The second argument is the current label. The rows are Ada's header, Receipts, Bob's header
    // and Trips, numbered from 0.
    LabelPickerListModel rows(picker, RuleDraftLabel::from(label("bob", "Label_2", "Trips")));
    int changed = 0;
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&] { ++changed; });
    EXPECT_TRUE(rows.index(1).data(LabelPickerListModel::countRole).toString().isEmpty());
    picker.requestCounts({{"ada", "Label_1"}});
    // The count arrives from a coroutine, and dataChanged is the sign that the rows took it up.
    ASSERT_TRUE(waitUntil([&] { return changed > 0; }));
    EXPECT_EQ(rows.index(1).data(LabelPickerListModel::countRole).toString(), QLocale().toString(12'345));
    EXPECT_FALSE(rows.index(1).data(LabelPickerListModel::currentRole).toBool());
    EXPECT_TRUE(rows.index(3).data(LabelPickerListModel::currentRole).toBool())
        << "Bob’s Trips is the current label";
    // A position counts labels and skips headers: Trips is in row 3, but second in the order of
    // the arrow keys.
    EXPECT_EQ(rows.positionOf(LabelPickerModel::labelKey("bob", "Label_2")), 1);

    picker.toggleCollapsed("ada");
    // Collapsing changes the picker's model; the rows are built anew by this call. Two headers and
    // Trips remain, and Trips moves up to position 0.
    rows.relist();
    EXPECT_EQ(rows.rowCount(), 3);
    EXPECT_EQ(rows.positionOf(LabelPickerModel::labelKey("ada", "Label_1")), std::nullopt);
    EXPECT_EQ(rows.positionOf(LabelPickerModel::labelKey("bob", "Label_2")), 0);
}

} // namespace
} // namespace corvane::testing
