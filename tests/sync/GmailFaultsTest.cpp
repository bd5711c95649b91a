// Gmail answering short, wrong or not at all for one label or message: the sync deletes nothing
// Gmail still holds, the account's other Smart Folders go on syncing, and the next pass ends
// where a fresh full sync does.
#include "core/gmail/GmailAPIError.h"
#include "core/storage/MessageRepository.h"
#include "core/sync/SyncIssues.h"
#include "tests/sync/MirrorFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace corvane {
namespace {

using testing::GmailTestServer;
using testing::mail;
using testing::storedRows;
using testing::treeContents;

// Beside "work": the Smart Folder "home" over Label_Home, whose new mail shows it goes on syncing.
class GmailFaultsTest : public testing::MirrorFixture {
protected:
    GmailFaultsTest() : home(storage.directory / "Home") {
        gmailServer.addLabel("Label_Home", "Home");
        gmailServer.putMessage(mail("h1", "th1", {"Label_Home"}, 11));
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

    void expectTheDatabaseAndTreesOfAFreshFullSync() {
        const FreshFullSync fresh(*this);
        EXPECT_EQ(storedRows(*storage.pool()), fresh.rows());
        EXPECT_EQ(treeContents(output), fresh.tree("work"));
        EXPECT_EQ(treeContents(home), fresh.tree("home"));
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
              3);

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
                          ShortAnswer{"RefusedPageToken", {.pageTokensRefused = {"Label_Work"}}}),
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

TEST_F(GmailFaultsTest, MetadataThatAnswersNotFoundInADeltaDeletesNothing) {
    ASSERT_TRUE(pass().errors.empty());
    // Changes the delta names, whose metadata Gmail answers 404 for though it still holds them.
    gmailServer.applyLabel("m1", "STARRED");
    gmailServer.putMessage(mail("m5", "t4", {"Label_Work"}, 5));
    gmailServer.putMessage(mail("h2", "th2", {"Label_Home"}, 12));
    gmailServer.setFaults({.metadataNotFound = {"m1", "m3", "m5"}});
    gmailServer.applyLabel("m3", "IMPORTANT");
    clock.advance(std::chrono::minutes{1});
    ASSERT_TRUE(pass().errors.empty());
    EXPECT_GE(gmailServer.requestCount("messages.get"), 3u);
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

TEST_F(GmailFaultsTest, ALabelDeletedInGmailBreaksItsSmartFolderAloneAndKeepsItsFiles) {
    ASSERT_TRUE(pass().errors.empty());
    const auto rowsBefore = storedRows(*storage.pool());
    const auto workBefore = treeContents(output);

    gmailServer.deleteLabel("Label_Work");
    expireHistoryWithNewHomeMail();
    ASSERT_TRUE(pass().errors.empty());
    EXPECT_EQ(status("work"), "brokenLabel");
    EXPECT_EQ(status("home"), "active");
    EXPECT_TRUE(homeHasFileOf("h2")) << "the other Smart Folder went on syncing";
    EXPECT_EQ(AccountRepository(storage.pool()).fetch("acct")->lastHistoryId, gmailServer.historyId());
    // Gmail still holds that mail; its files stay until the Smart Folder follows another label.
    EXPECT_EQ(treeContents(output), workBefore);
    const auto rowsAfter = storedRows(*storage.pool());
    EXPECT_TRUE(std::includes(rowsAfter.begin(), rowsAfter.end(), rowsBefore.begin(), rowsBefore.end()));

    const auto issues =
        SyncIssues::build(AccountRepository(storage.pool()).fetchAll(),
                          MappingRepository(storage.pool()).fetchAll(), {}, {}, {}, {}, std::nullopt);
    ASSERT_EQ(issues.size(), 1u);
    EXPECT_EQ(issues[0].kind, SyncIssue::Kind::labelGone("work"));
    EXPECT_EQ(issues[0].title, "The Gmail label for Work is gone");

    // The next pass follows the history; the Smart Folder stays broken-label.
    gmailServer.putMessage(mail("h3", "th3", {"Label_Home"}, 13));
    clock.advance(std::chrono::minutes{1});
    ASSERT_TRUE(pass().errors.empty());
    EXPECT_EQ(status("work"), "brokenLabel");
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

} // namespace
} // namespace corvane
