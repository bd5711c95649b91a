#include "core/storage/AccountRemovalMarks.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/ActivityEventRepository.h"
#include "core/storage/DatabaseError.h"
#include "core/storage/LabelRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SettingRepository.h"
#include "core/storage/SummaryRepository.h"
#include "tests/support/StorageTestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <algorithm>

namespace corvane {
namespace {

using namespace std::chrono;
using testing::account;
using ::testing::ElementsAre;

class RepositoriesTest : public ::testing::Test {
protected:
    testing::StorageTestDatabase storage;
    AccountRepository accounts{storage.pool()};
    LabelRepository labels{storage.pool()};
    SettingRepository settings{storage.pool()};
    ActivityEventRepository activity{storage.pool()};

    std::int64_t count(const std::string& table) const {
        return storage.pool()
            ->read([&](DatabaseConnection& db) { return db.scalarInteger("SELECT COUNT(*) FROM " + table); })
            .value_or(-1);
    }
};

LabelRecord label(std::string accountId, std::string labelId, std::string name, std::string type = "user") {
    return LabelRecord{std::move(accountId), std::move(labelId), std::move(name), std::move(type),
                       std::nullopt};
}

TEST_F(RepositoriesTest, AccountSaveUpdatesInPlaceAndListsByAddressBytes) {
    accounts.upsert(account("1", "zed@example.com"));
    accounts.upsert(account("2", "Zoe@example.com"));
    AccountRecord changed = account("1", "amy@example.com");
    changed.lastHistoryId = "42";
    accounts.upsert(changed);

    const auto all = accounts.fetchAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].email, "Zoe@example.com") << "upper case sorts before lower case byte by byte";
    EXPECT_EQ(all[1], changed);
    EXPECT_EQ(accounts.fetch("missing"), std::nullopt);
}

TEST_F(RepositoriesTest, SignOutIsRecordedOnceAndCursorUpdatesToleratesMissingAccounts) {
    accounts.upsert(account("1"));
    const auto first = system_clock::time_point{seconds{1000}} + 900ms;
    EXPECT_TRUE(accounts.markSignedOut("1", first));
    EXPECT_FALSE(accounts.markSignedOut("1", first + 1h));
    EXPECT_FALSE(accounts.markSignedOut("missing", first));
    EXPECT_EQ(accounts.fetch("1")->signedOutAt, 1000);

    accounts.updateHistoryCursor("1", "77", 2000);
    EXPECT_EQ(accounts.fetch("1")->lastHistoryId, "77");
    accounts.updateHistoryCursor("1", std::nullopt, 2001);
    EXPECT_EQ(accounts.fetch("1")->lastHistoryId, std::nullopt);
    EXPECT_EQ(accounts.fetch("1")->updatedAt, 2001);
    EXPECT_NO_THROW(accounts.updateHistoryCursor("missing", "1", 1));
}

TEST_F(RepositoriesTest, DeletingAnAccountTakesItsLabelsAndMessagesButNotItsSummaries) {
    accounts.upsert(account("1"));
    accounts.upsert(account("2"));
    labels.replaceLabels({label("1", "INBOX", "Inbox", "system")}, "1");
    labels.replaceLabels({label("2", "INBOX", "Inbox", "system")}, "2");
    const MessageRepository messages(storage.pool());
    const auto mine = testing::message("1", "m", "t", 5);
    messages.upsert(mine, testing::labelsOf(mine, {"INBOX"}));
    SummaryRepository(storage.pool())
        .upsert(SummaryRecord{"1", "m", "s", system_clock::time_point{}, std::nullopt, std::nullopt});

    accounts.remove("1");
    accounts.remove("1");
    EXPECT_EQ(accounts.fetch("1"), std::nullopt);
    EXPECT_EQ(labels.fetchAll("1").size(), 0u);
    EXPECT_EQ(labels.fetchAll("2").size(), 1u);
    EXPECT_EQ(count("messages"), 0);
    EXPECT_EQ(count("message_labels"), 0);
    EXPECT_EQ(count("summaries"), 1);
}

TEST_F(RepositoriesTest, ReplacingLabelsIsAllOrNothing) {
    accounts.upsert(account("1"));
    accounts.upsert(account("2"));
    labels.replaceLabels({label("1", "b", "Beta"), label("1", "a", "alpha")}, "1");
    EXPECT_EQ(labels.fetchAll("1"),
              (std::vector<LabelRecord>{label("1", "b", "Beta"), label("1", "a", "alpha")}));
    EXPECT_EQ(labels.fetch("1", "a"), label("1", "a", "alpha"));

    EXPECT_THROW(labels.replaceLabels({label("1", "c", "C"), label("1", "c", "C again")}, "1"),
                 DatabaseError);
    EXPECT_THROW(labels.replaceLabels({label("unknown", "c", "C")}, "1"), DatabaseError);
    EXPECT_EQ(labels.fetchAll("1").size(), 2u) << "a failed replacement keeps the previous labels";

    labels.replaceLabels({label("2", "x", "Other account")}, "1");
    EXPECT_TRUE(labels.fetchAll("1").empty());
    EXPECT_EQ(labels.fetchAll("2"), std::vector<LabelRecord>{label("2", "x", "Other account")});
    labels.replaceLabels({}, "2");
    EXPECT_TRUE(labels.fetchAll("2").empty());
}

TEST(LabelDisplayOrder, SystemLabelsInGmailOrderThenNamesIgnoringCase) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    const std::vector<LabelRecord> input = {
        label("a", "SPAM", "SPAM", "system"),
        label("a", "INBOX", "INBOX", "system"),
        label("a", "TRASH", "TRASH", "system"),
        label("a", "CATEGORY_SOCIAL", "CATEGORY_SOCIAL", "system"),
        label("a", "STARRED", "STARRED", "system"),
        label("a", "u1", "work"),
        label("a", "u2", "Archive"),
        label("a", "u3", "Work"),
        label("a", "u4", "\u00c9t\u00e9"),
        label("a", "u5", "ete"),
    };
    std::vector<std::string> order;
    for (const auto& sorted : LabelRepository::sortedForDisplay(input)) {
        order.push_back(sorted.labelId);
    }
    // "work" and "Work" tie and keep their input order; accents still count.
    EXPECT_THAT(order, ElementsAre("INBOX", "STARRED", "CATEGORY_SOCIAL", "SPAM", "TRASH", "u2", "u5", "u4",
                                   "u1", "u3"));
}

TEST_F(RepositoriesTest, SettingsKeepOneRowPerKey) {
    EXPECT_EQ(settings.value("download_history"), std::nullopt);
    settings.set("true", "download_history");
    settings.set("false", "download_history");
    EXPECT_EQ(settings.value("download_history"), "false");
    EXPECT_EQ(count("settings"), 1);
}

// The marks live among the settings, beside other keys that begin alike; each removal has its
// own, and a sign-in that brings the address back ends only those whose rows are gone.
TEST_F(RepositoriesTest, AccountRemovalMarksKeepEachRemovalAndOutliveTheirRows) {
    const AccountRemovalMarks marks(storage.pool());
    accounts.upsert(account("a@example.com"));
    const auto first = marks.mark(*accounts.fetch("a@example.com"));
    storage.pool()->write([&](DatabaseConnection& db) {
        AccountRepository::remove(db, "a@example.com");
        AccountRemovalMarks::markRowsRemoved(db, first);
    });
    const auto second = marks.mark(account("a@example.com"));
    const auto other = marks.mark(account("b_%@example.com"));
    settings.set("1", "account_removal");
    settings.set("1", "account_removals:x");
    // As an earlier version wrote it: keyed by the account, holding only its token reference.
    settings.set("google:c@example.com", "account_removal:c@example.com");

    auto marked = marks.fetchAll();
    std::sort(marked.begin(), marked.end(),
              [](const auto& a, const auto& b) { return a.removalId < b.removalId; });
    std::vector<AccountRemovalMark> expected{
        {first.removalId, "a@example.com", account("a@example.com").oauthTokenRef, true},
        {second.removalId, "a@example.com", account("a@example.com").oauthTokenRef, false},
        {other.removalId, "b_%@example.com", account("b_%@example.com").oauthTokenRef, false},
        {"c@example.com", "c@example.com", "google:c@example.com", false}};
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.removalId < b.removalId; });
    EXPECT_EQ(marked, expected);
    EXPECT_NE(first.removalId, second.removalId);

    storage.pool()->write([&](DatabaseConnection& db) {
        EXPECT_TRUE(AccountRemovalMarks::isRemovingRows(db, "a@example.com"));
        EXPECT_FALSE(AccountRemovalMarks::isRemovingRows(db, "d@example.com"));
        AccountRemovalMarks::endSignOuts(db, "a@example.com");
    });
    EXPECT_FALSE(marks.isMarked(first.removalId)) << "its rows were gone: over";
    EXPECT_TRUE(marks.isMarked(second.removalId));

    marks.unmark(second.removalId);
    marks.unmark("never-marked");
    EXPECT_EQ(marks.fetchAll().size(), 2u);
    EXPECT_TRUE(marks.isMarked(other.removalId));
    EXPECT_EQ(settings.value("account_removal"), "1");
    EXPECT_EQ(settings.value("account_removals:x"), "1");
}

TEST_F(RepositoriesTest, ActivityEventsAreInsertedAndListedNewestFirst) {
    activity.record("sync", "older", std::nullopt, system_clock::time_point{seconds{10}} + 999ms);
    activity.record("cache", "newer", "3", system_clock::time_point{seconds{20}});
    const auto recent = activity.fetchRecent(5);
    ASSERT_EQ(recent.size(), 2u);
    EXPECT_EQ(recent[0].message, "newer");
    EXPECT_EQ(recent[0].details, "3");
    EXPECT_TRUE(recent[0].id.has_value());
    EXPECT_EQ(recent[1], (ActivityEventRecord{recent[1].id, 10, "sync", "older", std::nullopt}));
    EXPECT_EQ(activity.fetchRecent(1).size(), 1u);
    EXPECT_TRUE(activity.fetchRecent(0).empty());
}

TEST_F(RepositoriesTest, OnlyTheNewestActivityEventsAreKept) {
    constexpr std::int64_t kept = ActivityEventRepository::keptEvents;
    const auto at = [](std::int64_t second) { return system_clock::time_point{seconds{second}}; };
    storage.pool()->write([&](DatabaseConnection& db) {
        for (std::int64_t event = 0; event < kept + 10; ++event) {
            ActivityEventRepository::record(db, "tree", "event " + std::to_string(event), std::nullopt,
                                            at(event));
        }
    });
    EXPECT_EQ(count("activity_events"), kept);
    activity.record("sync", "newest", std::nullopt, at(kept + 10));
    EXPECT_EQ(count("activity_events"), kept);
    EXPECT_EQ(activity.fetchRecent(1).front().message, "newest");
    const auto oldest = storage.pool()->read([](DatabaseConnection& db) {
        return db.scalarInteger("SELECT MIN(created_at) FROM activity_events");
    });
    EXPECT_EQ(oldest, 11) << "the oldest events went first";
}

} // namespace
} // namespace corvane
