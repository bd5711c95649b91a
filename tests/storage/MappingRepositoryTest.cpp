/*
 * Writes mappings, presets and summaries through their repositories and reads them back to check
 * ordering, replacement, constraint failures and the effects of a delete on related rows.
 * GoogleTest builds the fixture anew for each test, and a repository that a test creates itself
 * uses the same pool, so a preset deleted through one repository shows up in mappings read through
 * the other. Many checks compare whole records, which also catches a column changed by mistake.
 */
#include "core/storage/MappingRepository.h"

#include "core/model/MappingRule.h"
#include "core/storage/DatabaseError.h"
#include "core/storage/SummaryRepository.h"
#include "tests/support/StorageTestDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using testing::labelRule;
using testing::mapping;

class MappingRepositoryTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so storage has to stand before the repository
    // that takes its pool.
    testing::StorageTestDatabase storage;
    MappingRepository mappings{storage.pool()};
};

TEST_F(MappingRepositoryTest, ListsByNameThenAgeThenId) {
    // Inserted in an order that differs from the expected one. "Alpha" puts d first although it is
    // the youngest at 9, age 1 puts c ahead of the other "Same" rows, and a and b tie at 5 so the
    // id decides.
    mappings.upsert(mapping("b", "[]", "Same", 5));
    mappings.upsert(mapping("a", "[]", "Same", 5));
    mappings.upsert(mapping("c", "[]", "Same", 1));
    mappings.upsert(mapping("d", "[]", "Alpha", 9));
    std::vector<std::string> ids;
    for (const auto& record : mappings.fetchAll()) {
        ids.push_back(record.id);
    }
    EXPECT_THAT(ids, ::testing::ElementsAre("d", "c", "a", "b"));
}

TEST_F(MappingRepositoryTest, SaveReplacesEveryFieldAndADuplicateProviderItemIdChangesNothing) {
    MappingRecord folder = mapping("a", "[]", "First");
    mappings.upsert(folder);
    folder.outputPath = "/out";
    folder.outputPathBookmark = Bytes{std::byte{9}};
    folder.summarizePresetId = "p";
    mappings.upsert(folder);
    EXPECT_EQ(mappings.fetch("a"), folder);

    // The id is new but the provider item id belongs to "a". The upsert may replace a row only
    // when the id matches; a clash on the other unique value has to throw and must not take over
    // the row of "a".
    MappingRecord clash = mapping("b", "[]", "Second");
    clash.providerItemId = folder.providerItemId;
    EXPECT_THROW(mappings.upsert(clash), DatabaseError);
    EXPECT_EQ(mappings.fetch("b"), std::nullopt);
    EXPECT_EQ(mappings.fetch("missing"), std::nullopt);
}

TEST_F(MappingRepositoryTest, RemovingAnAccountRewritesOrDeletesTheRulesThatNameIt) {
    MappingRecord onlyA = mapping("onlyA", labelRule({{"A", "1"}}), "Only A");
    onlyA.outputPath = "/out/a";
    MappingRecord aOrB = mapping("aOrB", labelRule({{"A", "1"}, {"B", "2"}}), "A or B");
    // Set so that the whole-record comparison below would show a rewrite that lost it.
    aOrB.hardened = true;
    const MappingRecord aAndB = mapping("aAndB", labelRule({{"A", "1"}, {"B", "2"}}, "AND"), "A and B");
    const MappingRecord onlyB = mapping("onlyB", labelRule({{"B", "2"}}), "Only B");
    const MappingRecord unreadable = mapping("unreadable", "not json", "Unreadable");
    // Without A, the OR rule can still select through B, so it is rewritten. The AND rule can no
    // longer be met and onlyA has no label left, so both are deleted. A rule that cannot be parsed
    // names no account and stays.
    for (const auto& record : {onlyA, aOrB, aAndB, onlyB, unreadable}) {
        mappings.upsert(record);
    }

    EXPECT_TRUE(mappings.removeAccount("C").empty());
    auto removed = mappings.removeAccount("A");
    // The order of the returned records is not under test, so they are sorted by id before
    // comparing.
    std::sort(removed.begin(), removed.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    EXPECT_EQ(removed, (std::vector<MappingRecord>{aAndB, onlyA}));

    const auto rewritten = mappings.fetch("aOrB");
    ASSERT_TRUE(rewritten);
    // Compared as tokens, so key order or spacing in the stored JSON does not matter here.
    EXPECT_EQ(MappingRule::tokens(rewritten->ruleJSON), MappingRule::tokens(labelRule({{"B", "2"}})));
    // Borrowing the stored rule text leaves every other field to be compared with the original.
    MappingRecord expected = aOrB;
    expected.ruleJSON = rewritten->ruleJSON;
    EXPECT_EQ(*rewritten, expected) << "only the rule changes";
    EXPECT_EQ(mappings.fetch("onlyB"), onlyB);
    EXPECT_EQ(mappings.fetch("unreadable"), unreadable);
}

TEST_F(MappingRepositoryTest, SingleColumnUpdates) {
    mappings.upsert(mapping("a", "[]"));
    mappings.updateDisplayName("a", "Renamed");
    mappings.updateOutputBookmark("a", Bytes{std::byte{1}, std::byte{2}});
    mappings.updateStatus("a", "broken");
    mappings.updateSummarization("a", "preset", true);
    auto stored = mappings.fetch("a");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->displayName, "Renamed");
    EXPECT_EQ(stored->outputPathBookmark, (Bytes{std::byte{1}, std::byte{2}}));
    EXPECT_EQ(stored->status, "broken");
    EXPECT_EQ(stored->summarizePresetId, "preset");
    EXPECT_TRUE(stored->autoSummarize);

    // The flag is passed as true on purpose: without a preset it has to be stored as false.
    mappings.updateSummarization("a", std::nullopt, true);
    stored = mappings.fetch("a");
    EXPECT_EQ(stored->summarizePresetId, std::nullopt);
    EXPECT_FALSE(stored->autoSummarize) << "no preset, no automatic summaries";

    // Updating an unknown id is a silent no-op, and so is removing the same id twice.
    EXPECT_NO_THROW(mappings.updateDisplayName("missing", "x"));
    EXPECT_NO_THROW(mappings.updateStatus("missing", "active"));
    mappings.remove("a");
    mappings.remove("a");
    EXPECT_TRUE(mappings.fetchAll().empty());
}

TEST_F(MappingRepositoryTest, DeletingAPresetClearsEveryReferenceToIt) {
    SummarizePresetRepository presets(storage.pool());
    // A new database already holds one preset. It has to go first, because the list below is
    // compared exactly.
    presets.remove(presets.fetchAll().front().id);
    const SummarizePresetRecord b{"b", "B", "prompt", "cmd", 10, 1, 50};
    const SummarizePresetRecord a{"a", "A", "prompt", "cmd", 10, 1, 50};
    // Stored last but created at 40, so it leads the list; a and b tie at 50.
    const SummarizePresetRecord older{"z", "Z", "prompt", "cmd", 10, 1, 40};
    for (const auto& preset : {b, a, older}) {
        presets.upsert(preset);
    }
    EXPECT_EQ(presets.fetchAll(), (std::vector<SummarizePresetRecord>{older, a, b}));

    // Two mappings use the preset, so clearing just one of them would fail.
    for (const char* id : {"one", "two"}) {
        mappings.upsert(mapping(id, "[]", id));
        mappings.updateSummarization(id, "a", true);
    }
    presets.remove("a");
    EXPECT_EQ(presets.fetch("a"), std::nullopt);
    for (const auto& folder : mappings.fetchAll()) {
        EXPECT_EQ(folder.summarizePresetId, std::nullopt);
        EXPECT_FALSE(folder.autoSummarize);
    }
}

TEST(SummaryRepositoryTest, SavesBatchesWholeAndKeepsTheLastOfADuplicate) {
    testing::StorageTestDatabase storage;
    SummaryRepository summaries(storage.pool());
    using std::chrono::system_clock;
    const auto at = [](int seconds) { return system_clock::time_point{std::chrono::seconds{seconds}}; };

    EXPECT_TRUE(summaries.fetchAll("A").empty());
    summaries.upsertAll({});
    // Account and message id together form the key, so m1 of B is separate from m1 of A. The later
    // m1 of A replaces the earlier one whole: its missing hash overwrites "h1" instead of keeping
    // it.
    summaries.upsertAll({{"A", "m1", "first", at(1), "h1", "model"},
                         {"A", "m2", "other", at(2), std::nullopt, std::nullopt},
                         {"A", "m1", "last", at(3), std::nullopt, "model 2"},
                         {"B", "m1", "other account", at(4), std::nullopt, std::nullopt}});
    const auto stored = summaries.fetchAll("A");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.at("m1"), (SummaryRecord{"A", "m1", "last", at(3), std::nullopt, "model 2"}));
    EXPECT_EQ(summaries.fetch("B", "m1")->summary, "other account");

    summaries.remove("A", "m1");
    EXPECT_EQ(summaries.fetch("A", "m1"), std::nullopt);
    EXPECT_EQ(summaries.fetchAll("A").size(), 1u);
}

} // namespace
} // namespace corvane
