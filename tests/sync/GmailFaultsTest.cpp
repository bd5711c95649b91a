// Gmail answering short, wrong or not at all for one label or message: the sync deletes nothing
// Gmail still holds, the account's other Smart Folders go on syncing, and the next pass ends
// where a fresh full sync does.
#include "core/gmail/GmailAPIError.h"
#include "core/storage/MessageRepository.h"
#include "core/sync/SyncIssues.h"
#include "tests/sync/MirrorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <tuple>

namespace corvane {
namespace {

using testing::GmailTestServer;
using testing::mail;
using testing::storedRows;
using testing::treeContents;

// Beside "work": the Smart Folder "home" over Label_Home, whose new mail shows it goes on syncing,
// and a reply without any label in each of two conversations of "work".
class GmailFaultsTest : public testing::MirrorFixture {
protected:
    GmailFaultsTest() : home(storage.directory / "Home") {
        gmailServer.addLabel("Label_Home", "Home");
        gmailServer.putMessage(mail("h1", "th1", {"Label_Home"}, 11));
        gmailServer.putMessage(mail("r1", "t1", {}, 5));
        gmailServer.putMessage(mail("r3", "t2", {}, 6));
        addSmartFolder("home", "Label_Home", "Home", home);
    }

    // Gmail's history can no longer be followed, and new mail came for "home" meanwhile.
    void expireHistoryWithNewHomeMail() {
        gmailServer.expireHistory();
        gmailServer.putMessage(mail("h2", "th2", {"Label_Home"}, 12));
        clock.advance(std::chrono::minutes{1});
    }

    bool homeHasFileOf(const std::string& messageId) const {
        const auto files = treeContents(home);
        return std::any_of(files.begin(), files.end(), [&](const auto& file) {
            return file.first.starts_with("messages/") &&
                   file.first.find("[" + messageId + "]") != std::string::npos;
        });
    }

    std::string status(const std::string& mappingId) const {
        return MappingRepository(storage.pool()).fetch(mappingId)->status;
    }

    std::set<std::string> storedIds() const {
        std::set<std::string> ids;
        for (const auto& message : MessageRepository(storage.pool()).fetchAllMessages()) {
            ids.insert(message.messageId);
        }
        return ids;
    }

    void expectTheDatabaseAndTreesOfAFreshFullSync() {
        const FreshFullSync fresh(*this);
        EXPECT_EQ(storedRows(*storage.pool()), fresh.rows());
        for (const MappingRecord& mapping : MappingRepository(storage.pool()).fetchAll()) {
            EXPECT_EQ(treeContents(*mapping.outputPath), fresh.tree(mapping.id)) << mapping.id;
        }
    }

    std::filesystem::path home;
};

struct ShortAnswer {
    const char* name;
    GmailTestServer::Faults faults;
};

// The listing that meets the fault: a full one, as an expired history or a new sign-in brings,
// or the Smart Folder's own, as after an edit.
enum class Listing { full, ofTheSmartFolder };

void PrintTo(const ShortAnswer& answer, std::ostream* out) {
    *out << answer.name;
}
void PrintTo(Listing listing, std::ostream* out) {
    *out << (listing == Listing::full ? "a full listing" : "the Smart Folder's listing");
}

class GmailShortAnswerTest : public GmailFaultsTest,
                             public ::testing::WithParamInterface<std::tuple<ShortAnswer, Listing>> {
protected:
    void listUnderFault() {
        const auto& [answer, listing] = GetParam();
        if (listing == Listing::full) {
            expireHistoryWithNewHomeMail();
            gmailServer.setFaults(answer.faults);
        } else {
            gmailServer.putMessage(mail("h2", "th2", {"Label_Home"}, 12));
            gmailServer.setFaults(answer.faults);
            try {
                engine.sync(*MappingRepository(storage.pool()).fetch("work"), clock.now());
            } catch (const AccountSyncError&) {
                MappingRepository(storage.pool()).updateStatus("work", "broken"); // as the application does
            }
            clock.advance(std::chrono::minutes{1});
        }
        ASSERT_TRUE(pass().errors.empty());
    }
};

TEST_P(GmailShortAnswerTest, KeepsWhatGmailStillHoldsAndTheNextPassConverges) {
    ASSERT_TRUE(pass().errors.empty());
    const auto rowsBefore = storedRows(*storage.pool());
    const auto workBefore = treeContents(output);
    ASSERT_EQ(std::count_if(workBefore.begin(), workBefore.end(),
                            [](const auto& file) { return file.first.starts_with("messages/"); }),
              5);

    listUnderFault();
    const auto rowsAfter = storedRows(*storage.pool());
    EXPECT_TRUE(std::includes(rowsAfter.begin(), rowsAfter.end(), rowsBefore.begin(), rowsBefore.end()))
        << "a stored message Gmail still holds was deleted";
    EXPECT_EQ(treeContents(output), workBefore);
    EXPECT_TRUE(homeHasFileOf("h2")) << "the other Smart Folder went on syncing";
    EXPECT_EQ(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId, gmailServer.historyId());

    gmailServer.setFaults({});
    clock.advance(std::chrono::minutes{1});
    ASSERT_TRUE(pass().errors.empty());
    EXPECT_EQ(status("work"), "active");
    expectTheDatabaseAndTreesOfAFreshFullSync();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, GmailShortAnswerTest,
    ::testing::Combine(
        ::testing::Values(ShortAnswer{"PageWithoutNextPageTokenEndsEarly",
                                      {.listingsEndAfter = {{"Label_Work", 1}}}},
                          ShortAnswer{"EmptyListing", {.listingsEndAfter = {{"Label_Work", 0}}}},
                          ShortAnswer{"ListingLeavesOutIds", {.leftOutOfListings = {"m2", "m3"}}},
                          ShortAnswer{"ThreadLeavesOutAListedMessage", {.leftOutOfThreads = {"m2"}}},
                          ShortAnswer{"RefusedPageToken", {.pageTokensRefused = {"Label_Work"}}},
                          ShortAnswer{"ListingPageNotFound", {.pagesNotFound = {"Label_Work"}}},
                          ShortAnswer{"MetadataNotFoundOnceAfterAShortListing",
                                      {.listingsEndAfter = {{"Label_Work", 1}},
                                       .metadataNotFoundOnce = {"m1", "m2", "r1"}}},
                          ShortAnswer{"MetadataOfAnotherMessage",
                                      {.leftOutOfThreads = {"m2"}, .metadataOfAnother = {{"m2", "m4"}}}}),
        ::testing::Values(Listing::full, Listing::ofTheSmartFolder)),
    [](const auto& info) {
        return std::string(std::get<ShortAnswer>(info.param).name) +
               (std::get<Listing>(info.param) == Listing::full ? "InAFullListing"
                                                               : "InTheSmartFoldersListing");
    });

TEST_F(GmailFaultsTest, ARefusedPageTokenIsARequestErrorOfItsOwn) {
    gmailServer.setFaults({.pageTokensRefused = {"Label_Work"}});
    try {
        gmail->messages("acct", "Label_Work", "2");
        FAIL() << "expected a failure";
    } catch (const GmailAPIError& error) {
        EXPECT_EQ(error, GmailAPIError::server(400, "Invalid pageToken"));
        EXPECT_STREQ(error.what(), "Gmail API request failed (HTTP 400): Invalid pageToken");
    }

    // Only the broken listing's Smart Folder waits for its retry.
    expireHistoryWithNewHomeMail();
    engine.applyHistory(*AccountRepository(storage.pool()).fetch("acct"), clock.now());
    EXPECT_EQ(status("work"), "broken");
    EXPECT_EQ(status("home"), "active");
    EXPECT_TRUE(MessageRepository(storage.pool()).fetch("acct", "h2").has_value());
}

TEST_F(GmailFaultsTest, MetadataThatAnswersNotFoundOrForAnotherMessageInADeltaLosesNothing) {
    ASSERT_TRUE(pass().errors.empty());
    // Changes the delta names, whose metadata Gmail answers 404 for though it still holds them,
    // or answers with another message's.
    gmailServer.applyLabel("m1", "STARRED");
    gmailServer.putMessage(mail("m5", "t4", {"Label_Work"}, 5));
    gmailServer.putMessage(mail("h2", "th2", {"Label_Home"}, 12));
    gmailServer.setFaults({.metadataNotFound = {"m1", "m3", "m5"}, .metadataOfAnother = {{"h2", "m9"}}});
    gmailServer.applyLabel("m3", "IMPORTANT");
    clock.advance(std::chrono::minutes{1});
    ASSERT_TRUE(pass().errors.empty());
    EXPECT_GE(gmailServer.requestCount("messages.get"), 4u);
    for (const char* id : {"m1", "m3", "m5", "h2"}) {
        EXPECT_TRUE(MessageRepository(storage.pool()).fetch("acct", id).has_value()) << id;
    }
    EXPECT_EQ(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId, gmailServer.historyId());
    expectTheDatabaseAndTreesOfAFreshFullSync();

    gmailServer.setFaults({});
    clock.advance(std::chrono::minutes{1});
    ASSERT_TRUE(pass().errors.empty());
    expectTheDatabaseAndTreesOfAFreshFullSync();
}

TEST_F(GmailFaultsTest, AFullListingWhoseAskingFailsMarksNoSmartFolderSynced) {
    ASSERT_TRUE(pass().errors.empty());
    const auto syncedAt = [&] {
        return std::pair(MappingRepository(storage.pool()).fetch("work")->lastSyncAt,
                         MappingRepository(storage.pool()).fetch("home")->lastSyncAt);
    };
    const auto before = syncedAt();

    // The short listing leaves out t1, whose conversation Gmail then fails to give.
    expireHistoryWithNewHomeMail();
    gmailServer.setFaults({.listingsEndAfter = {{"Label_Work", 1}}, .threadsFailing = {"t1"}});
    EXPECT_THROW(engine.applyHistory(*AccountRepository(storage.pool()).fetch("acct"), clock.now()),
                 GmailAPIError);
    EXPECT_EQ(syncedAt(), before);
    EXPECT_FALSE(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId.has_value());

    gmailServer.setFaults({});
    clock.advance(std::chrono::minutes{1});
    ASSERT_TRUE(pass().errors.empty());
    EXPECT_NE(syncedAt(), before);
    expectTheDatabaseAndTreesOfAFreshFullSync();
}

// Where Gmail's deletion of a followed label reaches the sync: at a full listing (the history
// expired meanwhile), or in the history, with a change to a conversation that carried it.
enum class LabelDeletion { atAFullListing, whileHistoryFlows };

class GmailLabelDeletedTest : public GmailFaultsTest, public ::testing::WithParamInterface<LabelDeletion> {};

TEST_P(GmailLabelDeletedTest, BreaksItsSmartFolderAloneAndKeepsItsFilesUntilItIsEdited) {
    ASSERT_TRUE(pass().errors.empty());
    const auto idsBefore = storedIds();
    const auto workBefore = treeContents(output);

    gmailServer.deleteLabel("Label_Work");
    if (GetParam() == LabelDeletion::atAFullListing) {
        expireHistoryWithNewHomeMail();
    } else {
        gmailServer.putMessage(mail("h2", "th2", {"Label_Home"}, 12));
        gmailServer.applyLabel("m3", "STARRED"); // t2 no longer carries Label_Work in Gmail
        clock.advance(std::chrono::minutes{1});
    }
    ASSERT_TRUE(pass().errors.empty());
    EXPECT_EQ(status("work"), "brokenLabel");
    EXPECT_EQ(status("home"), "active");
    EXPECT_TRUE(homeHasFileOf("h2")) << "the other Smart Folder went on syncing";
    EXPECT_EQ(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId, gmailServer.historyId());
    // Gmail still holds that mail; its files stay until the Smart Folder follows another label.
    EXPECT_EQ(treeContents(output), workBefore);
    const auto idsAfter = storedIds();
    EXPECT_TRUE(std::includes(idsAfter.begin(), idsAfter.end(), idsBefore.begin(), idsBefore.end()));

    const auto issues =
        SyncIssues::build(AccountRepository(storage.pool()).fetchAll(),
                          MappingRepository(storage.pool()).fetchAll(), {}, {}, {}, {}, std::nullopt);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].kind, SyncIssue::Kind::labelGone("work"));
    EXPECT_EQ(issues[0].title, "The Gmail label for Work is gone");

    // The next pass follows the history; the Smart Folder stays broken-label.
    gmailServer.putMessage(mail("h3", "th3", {"Label_Home"}, 13));
    gmailServer.applyLabel("m1", "STARRED");
    clock.advance(std::chrono::minutes{1});
    ASSERT_TRUE(pass().errors.empty());
    EXPECT_EQ(status("work"), "brokenLabel");
    EXPECT_EQ(treeContents(output), workBefore);
    EXPECT_TRUE(homeHasFileOf("h3"));
    EXPECT_EQ(treeContents(home), FreshFullSync(*this).tree("home"));

    // Following another label instead mends it.
    MappingRecord work = *MappingRepository(storage.pool()).fetch("work");
    work.ruleJSON = testing::labelRule({{"acct", "INBOX"}});
    MappingRepository(storage.pool()).upsert(work);
    engine.sync(work, clock.now());
    EXPECT_EQ(status("work"), "active");
    ASSERT_TRUE(pass().errors.empty());
    EXPECT_EQ(treeContents(output), FreshFullSync(*this).tree("work"));
}

INSTANTIATE_TEST_SUITE_P(Deletions, GmailLabelDeletedTest,
                         ::testing::Values(LabelDeletion::atAFullListing, LabelDeletion::whileHistoryFlows),
                         [](const auto& info) {
                             return info.param == LabelDeletion::atAFullListing ? "AtAFullListing"
                                                                                : "WhileHistoryFlows";
                         });

// A full listing of the Smart Folder "either" (Label_1 OR Label_2) that fails on one of its labels:
// `a` (Label_1) with the reply `a1`, `b` (Label_2) with the reply `b1`, and `c` (Label_2); the
// replies carry no label, and each label lists one message a page.
struct ListingFailure {
    const char* name;
    GmailTestServer::Faults faults;
    std::optional<std::string> deletedLabel;
    MappingStatus status;
};

void PrintTo(const ListingFailure& failure, std::ostream* out) {
    *out << failure.name;
}

class GmailListingFailureTest : public GmailFaultsTest, public ::testing::WithParamInterface<ListingFailure> {
protected:
    GmailListingFailureTest() : either(storage.directory / "Either") {
        gmailServer.setPageSize(1);
        gmailServer.addLabel("Label_1", "One");
        gmailServer.addLabel("Label_2", "Two");
        gmailServer.putMessage(mail("a", "ta", {"Label_1"}, 21));
        gmailServer.putMessage(mail("a1", "ta", {}, 22));
        gmailServer.putMessage(mail("b", "tb", {"Label_2"}, 23));
        gmailServer.putMessage(mail("b1", "tb", {}, 24));
        gmailServer.putMessage(mail("c", "tc", {"Label_2"}, 25));
        std::filesystem::create_directories(either);
        MappingRecord mapping = testing::mapping(
            "either", testing::labelRule({{"acct", "Label_1"}, {"acct", "Label_2"}}), "Either");
        mapping.outputPath = either.string();
        MappingRepository(storage.pool()).upsert(mapping);
    }

    std::filesystem::path either;
};

TEST_P(GmailListingFailureTest, KeepsEveryConversationItTouchesWholeAndTheNextPassConverges) {
    ASSERT_TRUE(pass().errors.empty());
    const auto rowsBefore = storedRows(*storage.pool());
    const auto eitherBefore = treeContents(either);
    ASSERT_EQ(std::count_if(eitherBefore.begin(), eitherBefore.end(),
                            [](const auto& file) { return file.first.starts_with("messages/"); }),
              5);

    if (GetParam().deletedLabel) {
        gmailServer.deleteLabel(*GetParam().deletedLabel);
    }
    expireHistoryWithNewHomeMail();
    gmailServer.setFaults(GetParam().faults);
    ASSERT_TRUE(pass().errors.empty());
    EXPECT_EQ(status("either"), toString(GetParam().status));
    const auto rowsAfter = storedRows(*storage.pool());
    EXPECT_TRUE(std::includes(rowsAfter.begin(), rowsAfter.end(), rowsBefore.begin(), rowsBefore.end()))
        << "a stored message Gmail still holds was deleted";
    EXPECT_EQ(treeContents(either), eitherBefore);
    EXPECT_TRUE(homeHasFileOf("h2")) << "the other Smart Folders went on syncing";

    gmailServer.setFaults({});
    clock.advance(std::chrono::minutes{1});
    ASSERT_TRUE(pass().errors.empty());
    if (GetParam().deletedLabel) {
        EXPECT_EQ(status("either"), "brokenLabel");
        EXPECT_EQ(treeContents(either), eitherBefore);
    } else {
        EXPECT_EQ(status("either"), "active");
        expectTheDatabaseAndTreesOfAFreshFullSync();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, GmailListingFailureTest,
    ::testing::Values(
        ListingFailure{"LabelDeleted", {}, "Label_1", MappingStatus::brokenLabel},
        ListingFailure{
            "PageTokenRefused", {.pageTokensRefused = {"Label_2"}}, std::nullopt, MappingStatus::broken},
        ListingFailure{"PageNotFound", {.pagesNotFound = {"Label_2"}}, std::nullopt, MappingStatus::broken}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane
