#include "app/actions/AccountActions.h"

#include "app/actions/UserActions.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SyncController.h"
#include "core/auth/StoredOAuthTokens.h"
#include "core/gmail/FakeGmailService.h"
#include "core/model/MappingRule.h"
#include "core/rules/RuleToken.h"
#include "core/storage/AccountRemovalMarks.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/LabelRepository.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/MessageRepository.h"
#include "tests/app/actions/ActionsTestFixture.h"
#include "tests/app/support/LogCapture.h"
#include "tests/app/support/StoredSmartFolder.h"
#include "tests/auth/BrowserStandIn.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <set>

namespace corvane::testing {
namespace {

std::string tokenAnswer(const std::string& access, const std::string& refresh,
                        const std::string& idTokenEmail = "") {
    const std::string idToken =
        idTokenEmail.empty() ? "" : idTokenWithPayload(R"({"email":")" + idTokenEmail + R"(","sub":"1"})");
    return tokenBody(access, refresh, std::string(GoogleOAuthConfiguration::gmailReadOnlyScope), idToken);
}

// The message must match in full. Empty details match an event whatever its details are, so this
// cannot be used to demand an event without details.
bool hasEvent(const std::vector<ActivityEventRecord>& events, const std::string& message,
              const std::string& details = "") {
    return std::any_of(events.begin(), events.end(), [&](const ActivityEventRecord& event) {
        return event.message == message && (details.empty() || event.details == details);
    });
}

class AccountActionsTest : public ::testing::Test {
protected:
    AccountActionsTest() {
        fixture.installClient();
        fixture.gmail.addLabel("INBOX", "INBOX", "system");
        fixture.gmail.addLabel("Label_1", "Receipts");
    }

    AccountActions& actions() { return accountActions(*fixture.state); }
    // Reads the table itself, so a test can tell what was stored from what the state has
    // published.
    std::vector<AccountRecord> storedAccounts() {
        return AccountRepository(fixture.state->storage().database()->dbPool()).fetchAll();
    }

    ActionsTestFixture fixture;
};

TEST_F(AccountActionsTest, ConnectStoresTheAccountAndItsLabelsAndAReconnectInOtherCaseKeepsIt) {
    fixture.google.queueToken(LoopbackResponse::json(200, tokenAnswer("access-1", "refresh-1")));
    await(actions().connect(std::nullopt));

    auto accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].id, "ada@example.com");
    EXPECT_EQ(accounts[0].oauthTokenRef, "google:ada@example.com");
    EXPECT_FALSE(accounts[0].signedOutAt);
    const auto labels =
        LabelRepository(fixture.state->storage().database()->dbPool()).fetchAll("ada@example.com");
    EXPECT_EQ(labels.size(), 2u);
    EXPECT_TRUE(fixture.state->accounts().labelsRefreshedAt().contains("ada@example.com"));
    EXPECT_EQ(fixture.state->accounts().accounts().size(), 1u);
    EXPECT_FALSE(fixture.state->signIn().isAddingAccount());
    auto pages = fixture.browserPages();
    ASSERT_EQ(pages.size(), 1u);
    ASSERT_TRUE(pages[0]);
    EXPECT_NE(pages[0]->find("Connected"), std::string::npos);
    EXPECT_TRUE(hasEvent(fixture.activity(), "Connected Google account", "ada@example.com"));
    // If no sign-in page was opened, the empty string fails the check below with a readable
    // message instead of indexing an empty list.
    const std::string authorization =
        fixture.redirectAddresses().empty() ? "" : fixture.browser.opened()[0].toString().toStdString();
    EXPECT_TRUE(authorization.starts_with("https://")) << authorization;

    // Google spells the address differently this time; the account stays the one account.
    AccountRepository(fixture.state->storage().database()->dbPool())
        .markSignedOut("ada@example.com", fixture.clock.now());
    // The sign-out above went straight to the database, so the list must be loaded again before
    // its first account is handed to connect.
    fixture.reload();
    fixture.google.queueToken(
        LoopbackResponse::json(200, tokenAnswer("access-2", "refresh-2", "Ada@Example.com")));
    await(accountActions(*fixture.state).connect(fixture.state->accounts().accounts().front()));

    accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].id, "ada@example.com");
    EXPECT_EQ(accounts[0].oauthTokenRef, "google:ada@example.com");
    EXPECT_FALSE(accounts[0].signedOutAt);
    const auto tokens = fixture.state->signIn().tokenStore()->read("google:ada@example.com");
    ASSERT_TRUE(tokens);
    EXPECT_EQ(StoredOAuthTokens::decode(*tokens)->refreshToken, "refresh-2");
    // An entry under the other spelling would be a second set of tokens that nothing filed under
    // the stored account would find or delete.
    EXPECT_FALSE(fixture.state->signIn().tokenStore()->read("google:Ada@Example.com"));
    EXPECT_EQ(
        LabelRepository(fixture.state->storage().database()->dbPool()).fetchAll("ada@example.com").size(),
        2u);
    EXPECT_TRUE(
        LabelRepository(fixture.state->storage().database()->dbPool()).fetchAll("Ada@Example.com").empty());
    EXPECT_FALSE(fixture.state->signIn().accountsNeedingReconnect().contains("ada@example.com"));
}

TEST_F(AccountActionsTest, ASecondSignInReplacesTheFirstAndClosesItsListener) {
    fixture.answerSignIns = false;
    auto first = actions().connect(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return fixture.redirectAddresses().size() == 1; }));
    EXPECT_TRUE(fixture.state->signIn().isAddingAccount());
    const std::string firstListener = fixture.redirectAddresses()[0];

    fixture.answerSignIns = true;
    fixture.google.queueToken(LoopbackResponse::json(200, tokenAnswer("access-1", "refresh-1")));
    auto second = actions().connect(std::nullopt);
    // The first attempt ends although nobody answered it. Its ending must not clear the adding
    // flag, which by now belongs to the second attempt.
    await(std::move(first));
    EXPECT_TRUE(fixture.state->signIn().isAddingAccount()) << "the second attempt still runs";
    // A late answer to the first attempt's address may find nothing listening or get some other
    // page; what it must not get is the page that reports success.
    const auto late = BrowserStandIn::open(firstListener + "/?code=late&state=x");
    EXPECT_TRUE(!late || late->find("Connected") == std::string::npos);

    await(std::move(second));
    EXPECT_FALSE(fixture.state->signIn().isAddingAccount());
    EXPECT_EQ(storedAccounts().size(), 1u);
    EXPECT_TRUE(hasEvent(fixture.activity(), "Sign-in replaced", "new account"));
    EXPECT_TRUE(fixture.state->notifications().notificationCentre().errors().empty());
    // One exchange in all: the code "late" was never traded for tokens. The empty error list above
    // shows that being replaced is recorded as activity and not reported as a failure.
    EXPECT_EQ(fixture.google.requests("/token").size(), 1u);
}

// The reconnect is for ada, but the token answer names bob. The address is known only from that
// answer, so the refusal comes after the exchange and must still leave no account for bob and ada
// signed out.
TEST_F(AccountActionsTest, AReconnectAsAnotherAccountIsRefusedAndReported) {
    const AccountRecord ada = fixture.addAccount("ada@example.com");
    AccountRepository(fixture.state->storage().database()->dbPool())
        .markSignedOut(ada.id, fixture.clock.now());
    fixture.reload();
    fixture.google.queueToken(
        LoopbackResponse::json(200, tokenAnswer("access-9", "refresh-9", "bob@example.com")));
    await(actions().connect(fixture.state->accounts().accounts().front()));

    const auto accounts = storedAccounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_TRUE(accounts[0].signedOutAt);
    const auto& errors = fixture.state->notifications().notificationCentre().errors();
    ASSERT_EQ(errors.size(), 1u);
    // The notice is filed under the account that was to be reconnected, not the one that signed
    // in, and its action offers that same reconnect again.
    EXPECT_EQ(errors[0].id, "connect:ada@example.com");
    EXPECT_EQ(errors[0].title, "Couldn\u2019t reconnect ada@example.com");
    EXPECT_EQ(errors[0].detail,
              "You signed in as bob@example.com. Sign in as ada@example.com to reconnect it.");
    ASSERT_TRUE(errors[0].action);
    EXPECT_EQ(*errors[0].action, NotificationAction::reconnect("ada@example.com"));
    const auto pages = fixture.browserPages();
    ASSERT_EQ(pages.size(), 1u);
    // The browser page gives the reason too. A page that never loaded counts as empty text and
    // fails the search instead of throwing.
    EXPECT_NE(pages[0].value_or("").find("You signed in as bob@example.com"), std::string::npos);
}

// Tokens are stored before the labels are fetched, so a failure in between has to be undone in
// both places: the entry leaves the token store and the refresh token is revoked at Google. No
// account row may remain either.
TEST_F(AccountActionsTest, ANewAccountWhoseLabelsFailLeavesNoTokensBehind) {
    fixture.google.queueToken(
        LoopbackResponse::json(200, tokenAnswer("access-1", "refresh-1", "carol@example.com")));
    // Gmail refuses the stand-in's address: the label fetch fails after the tokens were stored.
    fixture.gmail.setQuota(GmailTestServer::Quota{0.0, 0.0});
    await(actions().connect(std::nullopt));

    EXPECT_TRUE(storedAccounts().empty());
    EXPECT_FALSE(fixture.state->signIn().tokenStore()->read("google:carol@example.com"));
    const auto revocations = fixture.google.requests("/revoke");
    ASSERT_EQ(revocations.size(), 1u);
    EXPECT_NE(revocations[0].body.find("refresh-1"), std::string::npos);
    const auto& errors = fixture.state->notifications().notificationCentre().errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Couldn\u2019t add the account");
    EXPECT_TRUE(hasEvent(fixture.activity(), "Sign-in failed"));
    EXPECT_FALSE(fixture.state->signIn().isAddingAccount());
}

// Tokens belong to the client that obtained them, so a new client id signs the real accounts out.
// The demo account has no sign-in at Google and must keep its tokens and its signed-in state.
TEST_F(AccountActionsTest, ChangingTheClientRevokesTheRealAccountsInOrderAndLeavesTheDemoAlone) {
    fixture.addAccount("ada@example.com");
    fixture.addAccount("bob@example.com");
    fixture.addAccount(std::string(FakeGmailService::accountId));
    fixture.reload();
    ASSERT_EQ(fixture.state->accounts().accounts().size(), 3u);

    // Only the secret differs from the installed client here. The id decides whether it is the
    // same client, so nothing is revoked.
    await(actions().saveOAuthClient("client-1", "secret-2"));
    EXPECT_TRUE(fixture.google.requests("/revoke").empty()) << "the same client keeps everyone signed in";
    EXPECT_TRUE(fixture.state->signIn().accountsNeedingReconnect().empty());
    EXPECT_FALSE(hasEvent(fixture.activity(), "Signed out all accounts"));

    await(actions().saveOAuthClient("client-2", "secret-3"));
    const auto revocations = fixture.google.requests("/revoke");
    ASSERT_EQ(revocations.size(), 2u);
    // The fixture's refresh token is "refresh-" plus the address, and the request body is
    // form-encoded, which turns "@" into "%40". Index 0 for ada and 1 for bob also pins the order
    // of the revocations.
    EXPECT_NE(revocations[0].body.find("refresh-ada%40example.com"), std::string::npos)
        << revocations[0].body;
    EXPECT_NE(revocations[1].body.find("refresh-bob%40example.com"), std::string::npos)
        << revocations[1].body;
    EXPECT_EQ(fixture.state->signIn().accountsNeedingReconnect(),
              (std::set<std::string>{"ada@example.com", "bob@example.com"}));
    EXPECT_FALSE(fixture.state->signIn().tokenStore()->read("google:ada@example.com"));
    EXPECT_TRUE(fixture.state->signIn().tokenStore()->read(std::string(FakeGmailService::tokenReference)));
    const auto demo =
        AccountRepository(fixture.state->storage().database()->dbPool()).fetch(FakeGmailService::accountId);
    ASSERT_TRUE(demo);
    EXPECT_FALSE(demo->signedOutAt);
    EXPECT_EQ(fixture.state->signIn().oauthClientId(), "client-2");
    EXPECT_TRUE(hasEvent(fixture.activity(), "Signed out all accounts", "OAuth client changed"));
}

// Signing out locally does not depend on Google's consent: with an HTTP 500 the tokens still go
// and the account still needs a reconnect. The activity row then names the account, the reason and
// the page where the user can withdraw access by hand.
TEST_F(AccountActionsTest, ARefusedRevocationStillSignsOutAndIsRecorded) {
    fixture.addAccount("ada@example.com");
    fixture.reload();
    fixture.google.setRevokeResponse(LoopbackResponse::json(500, R"({"error":"backend_error"})"));
    await(actions().saveOAuthClient("client-2", "secret-3"));
    EXPECT_FALSE(fixture.state->signIn().tokenStore()->read("google:ada@example.com"));
    EXPECT_TRUE(fixture.state->signIn().accountsNeedingReconnect().contains("ada@example.com"));
    EXPECT_TRUE(hasEvent(fixture.activity(), "Couldn\u2019t revoke access at Google",
                         "ada@example.com: Google sign-in is temporarily unavailable (HTTP 500). Try again "
                         "later. Remove Corvane at https://myaccount.google.com/permissions."));
}

TEST_F(AccountActionsTest, AnActivityRowThatCannotBeStoredIsLogged) {
    fixture.addAccount("ada@example.com");
    fixture.reload();
    // The trigger aborts inserts into activity_events and nothing else, so the sign-out itself can
    // still be stored while its activity row cannot.
    fixture.state->storage().database()->dbPool()->withWriter([](DatabaseConnection& db) {
        db.execute("CREATE TRIGGER refuse_activity BEFORE INSERT ON activity_events "
                   "BEGIN SELECT RAISE(ABORT, 'activity refused'); END");
    });
    const testing::LogCapture log;
    await(actions().saveOAuthClient("client-2", "secret-3"));
    EXPECT_TRUE(fixture.state->signIn().accountsNeedingReconnect().contains("ada@example.com"));
    const auto lines = log.lines();
    // Only the start of the line is compared, which names the lost row; the text after it is left
    // open.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("activity: couldn\u2019t store \u201cSigned out all accounts\u201d");
    })) << "the action ended without saying its row was lost";
}

// One folder's rule names only ada's label, the other is ada's label OR bob's. Removing ada
// deletes the first and reduces the second to bob's Label_2, so a folder shared between accounts
// survives with what still applies.
TEST_F(AccountActionsTest, RemovingAnAccountDropsItsFoldersButKeepsAMixedOnesOtherConditions) {
    fixture.addAccount("ada@example.com");
    fixture.addAccount("bob@example.com");
    const LabelRecord adaLabel{"ada@example.com", "Label_1", "Receipts", "user", std::nullopt};
    const LabelRecord bobLabel{"bob@example.com", "Label_2", "Trips", "user", std::nullopt};
    const MappingRepository mappings(fixture.state->storage().database()->dbPool());
    // The id doubles as the display name, and the rule is stored in its encoded form, as the
    // removal will read it.
    auto folder = [&](const std::string& id, std::vector<RuleToken> tokens) {
        MappingRecord mapping;
        mapping.id = id;
        mapping.displayName = id;
        mapping.providerItemId = "mapping:" + id;
        mapping.ruleJSON = RuleToken::encodedRule(tokens);
        mapping.layout = "markdownFiles";
        mapping.materializationPolicy = "onOpen";
        mapping.status = "active";
        mapping.attachmentsMode = "metadataOnly";
        mapping.messageFormat = "markdown";
        mappings.upsert(mapping);
    };
    folder("only-ada", {RuleToken(adaLabel)});
    folder("mixed", {RuleToken(adaLabel), RuleToken(RuleToken::Op{"OR"}, "OR"), RuleToken(bobLabel)});
    const auto downloads = fixture.root() / "blobs" / "ada@example.com";
    // Stands for downloaded attachments or messages under the account's own directory; the removal
    // must delete that directory with its contents.
    std::filesystem::create_directories(downloads / "m1");
    fixture.reload();

    auto remove = actions().remove(fixture.state->accounts().accounts().front());
    // The same account is removed a second time before the first call has been awaited. Both
    // futures must finish, and the single revocation counted below shows that the work was not
    // done twice.
    auto again = actions().remove(fixture.state->accounts().accounts().front());
    await(std::move(again));
    await(std::move(remove));

    EXPECT_FALSE(AccountRepository(fixture.state->storage().database()->dbPool()).fetch("ada@example.com"));
    EXPECT_FALSE(mappings.fetch("only-ada"));
    const auto mixed = mappings.fetch("mixed");
    ASSERT_TRUE(mixed);
    // No label of ada's may be left in the rule, since it would name an account that no longer
    // exists.
    EXPECT_TRUE(MappingRule::labelIds(*mixed, "ada@example.com").empty());
    EXPECT_EQ(MappingRule::labelIds(*mixed, "bob@example.com"), std::vector<std::string>{"Label_2"});
    EXPECT_FALSE(std::filesystem::exists(downloads));
    EXPECT_EQ(fixture.google.requests("/revoke").size(), 1u);
    EXPECT_FALSE(fixture.state->signIn().tokenStore()->read("google:ada@example.com"));
    EXPECT_TRUE(fixture.state->accounts().removingAccountIds().empty());
}

// The full disk of the issue, as a refusal of the cascade over the account's messages: the
// rules and the account change in one transaction, and the sign-out at Google comes after it.
TEST_F(AccountActionsTest, ARemovalWhoseDeletionFailsLeavesTheAccountAsItWasAndSignedIn) {
    fixture.addAccount("ada@example.com");
    const auto pool = fixture.state->storage().database()->dbPool();
    const MappingRecord receipts = storeSmartFolder(pool, "Receipts", std::nullopt);
    // The trigger below runs once per deleted message row, so without this message it would never
    // fire and the removal would succeed.
    MessageRepository(pool).upsert(testing::message("ada@example.com", "m1", "t1", 1'700'000'000), {});
    const auto downloads = fixture.root() / "blobs" / "ada@example.com" / "m1";
    std::filesystem::create_directories(downloads);
    // The abort text imitates SQLite's own message for a full disk and must reach the user in the
    // notice's detail.
    pool->withWriter([](DatabaseConnection& db) {
        db.execute("CREATE TRIGGER refuse_deletion BEFORE DELETE ON messages "
                   "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    });
    fixture.reload();

    await(actions().remove(fixture.state->accounts().accounts().front()));

    const auto account = AccountRepository(pool).fetch("ada@example.com");
    ASSERT_TRUE(account);
    EXPECT_FALSE(account->signedOutAt);
    EXPECT_TRUE(fixture.state->signIn().tokenStore()->read("google:ada@example.com"));
    // Google is asked only after the transaction has committed. A revocation sent earlier could
    // not be taken back, and the restored account would hold dead tokens.
    EXPECT_TRUE(fixture.google.requests("/revoke").empty());
    // The whole record is compared, so a rule rewritten before the failure would show up here, not
    // just a deleted folder.
    EXPECT_EQ(MappingRepository(pool).fetch(receipts.id), receipts);
    EXPECT_TRUE(MessageRepository(pool).fetch("ada@example.com", "m1"));
    EXPECT_TRUE(std::filesystem::exists(downloads));
    EXPECT_TRUE(AccountRemovalMarks(pool).fetchAll().empty())
        << "an undone removal is not finished at the next start";
    const auto& errors = fixture.state->notifications().notificationCentre().errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Couldn\u2019t remove ada@example.com");
    EXPECT_NE(errors[0].detail.value_or("").find("database or disk is full"), std::string::npos);
    EXPECT_EQ(fixture.state->accounts().accounts().size(), 1u);
    EXPECT_TRUE(fixture.state->accounts().removingAccountIds().empty());
}

// A removal marks the account before its transaction deletes the rows; a sign-in of the address
// that comes in between would store an account that transaction then deletes.
TEST_F(AccountActionsTest, ASignInWhileTheRemovalDeletesTheAccountIsTurnedAway) {
    const AccountRecord ada = fixture.addAccount("ada@example.com");
    // Setting the mark by hand freezes the moment between the mark and the transaction, with ada's
    // row still stored.
    const auto mark = AccountRemovalMarks(fixture.state->storage().database()->dbPool()).mark(ada);
    fixture.google.queueToken(LoopbackResponse::json(200, tokenAnswer("access-2", "refresh-2")));
    await(actions().connect(std::nullopt));

    const auto& errors = fixture.state->notifications().notificationCentre().errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, "Couldn\u2019t add the account");
    EXPECT_EQ(errors[0].detail, "Corvane is still removing ada@example.com. Add it again once it has gone.");
    // The refused sign-in must leave the mark alone, because it belongs to the removal still under
    // way. Once the rows are gone the same sign-in is accepted, as the removal test below shows.
    EXPECT_TRUE(AccountRemovalMarks(fixture.state->storage().database()->dbPool()).isMarked(mark.removalId));
}

// Google takes its time to answer a removal's revocation. Meanwhile the account is already out of
// what the program shows and syncs; a pass that listed its Smart Folder before writes none of its
// files; a sign-in that brings the address back keeps its tokens and its account; quitting ends
// the wait at once; tokens that a full disk keeps from being deleted are deleted by a later start.
TEST(AccountRemovalTest, ARemovalWaitingOnGoogleTakesNothingElseWithIt) {
    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    const std::string ada = "ada@example.com";
    // What the steps of a case share, by reference and for one round of the loop. The disk is null
    // except in the case that fills it, and listed is the folder's record as it was before the
    // removal.
    struct Scene {
        ActionsTestFixture& fixture;
        LogCapture& log;
        SmallDisk* disk;
        const MappingRecord& listed;
    };
    // The workers are stopped before the state they use is destroyed. Afterwards fixture.state is
    // empty, which is why the next run's checks are given their own state.
    const auto quit = [](ActionsTestFixture& fixture) {
        fixture.workers.drain();
        fixture.state.reset();
    };
    // Gives "none" when nothing is stored under the reference. An entry that cannot be decoded
    // gives the default token's field instead, so the two are not mistaken for each other.
    const auto refreshTokenOf = [](LaunchStatus& state, const std::string& reference) {
        const auto stored = state.signIn().tokenStore()->read(reference);
        return stored ? StoredOAuthTokens::decode(*stored).value_or(StoredOAuthTokens{}).refreshToken
                      : std::string("none");
    };
    // One way for the wait on Google to go. The loop runs meanwhile, releases Google's answer if
    // answered is set, awaits the removal, then runs after and finally nextRun.
    struct Case {
        const char* name;
        bool fullDisk;
        // While Google holds its answer.
        std::function<void(Scene&)> meanwhile;
        // Whether the revocation is answered, or the program quits before it is.
        bool answered;
        // Once the removal has returned, and in the next run of the program.
        std::function<void(Scene&)> after;
        // May be null, in which case the program is not started again for that case.
        std::function<void(Scene&, LaunchStatus& next)> nextRun;
    };
    const Case cases[] = {
        {"a pass writes what it listed before", false,
         [](Scene& scene) {
             // Hands the pass a record that no longer exists in the database, as a pass that read
             // its list earlier would hold. The file comparison after the removal shows whether it
             // wrote or deleted anything.
             await(scene.fixture.state->sync().treeWrites().syncTrees({scene.listed}, false));
         },
         true,
         [&](Scene& scene) {
             EXPECT_EQ(refreshTokenOf(*scene.fixture.state, "google:" + ada), "none");
             EXPECT_TRUE(
                 AccountRemovalMarks(scene.fixture.state->storage().database()->dbPool()).fetchAll().empty());
         },
         nullptr},
        {"the address signs in again", false,
         [&](Scene& scene) {
             // The rows are already gone, so this sign-in is accepted and stores refresh-2 under
             // the very reference whose tokens the waiting removal is about to delete.
             scene.fixture.google.queueToken(
                 LoopbackResponse::json(200, tokenAnswer("access-2", "refresh-2")));
             await(accountActions(*scene.fixture.state).connect(std::nullopt));
             ASSERT_EQ(scene.fixture.state->accounts().accounts().size(), 1u);
         },
         true,
         [&](Scene& scene) {
             // When Google answers, the removal must notice that the entry no longer holds the
             // token it revoked, and leave it.
             EXPECT_EQ(refreshTokenOf(*scene.fixture.state, "google:" + ada), "refresh-2");
             EXPECT_EQ(scene.fixture.state->accounts().accounts().size(), 1u);
             EXPECT_TRUE(
                 AccountRemovalMarks(scene.fixture.state->storage().database()->dbPool()).fetchAll().empty());
         },
         [&](Scene& scene, LaunchStatus& next) {
             // Label refreshes begun at the start must be over first, so that the checks see the
             // settled state.
             EXPECT_TRUE(waitUntil([&] { return next.accounts().refreshingAccountIds().empty(); }));
             EXPECT_TRUE(AccountRepository(next.storage().database()->dbPool()).fetch(ada));
             EXPECT_EQ(refreshTokenOf(next, "google:" + ada), "refresh-2");
             // Still the one revocation of the first run: with no mark left, the new start has no
             // removal to finish and must not revoke the new sign-in.
             EXPECT_EQ(scene.fixture.google.requests("/revoke").size(), 1u);
         }},
        {"the program quits", false,
         [&](Scene& scene) {
             // Google still holds its answer: only the quit's stop can end the wait.
             std::promise<void> drained;
             // If the drain is still blocked after 60 s, this thread records the failure and
             // releases Google's answer, so the test fails instead of hanging. The future's
             // destructor waits for the thread, so the promise has to be fulfilled before this
             // scope ends.
             auto watchdog = std::async(std::launch::async, [&, done = drained.get_future()] {
                 if (done.wait_for(60s) != std::future_status::ready) {
                     ADD_FAILURE() << "quitting waited for Google";
                     scene.fixture.google.releaseRevocations();
                 }
             });
             scene.fixture.workers.drain();
             drained.set_value();
         },
         false,
         [&](Scene& scene) {
             // The unanswered revocation must not cost the token: it is what the next start sends
             // to Google. The mark with rowsRemoved set says that only this part of the removal is
             // outstanding.
             EXPECT_EQ(refreshTokenOf(*scene.fixture.state, "google:" + ada), "refresh-" + ada)
                 << "kept for the next start to revoke";
             const auto marks =
                 AccountRemovalMarks(scene.fixture.state->storage().database()->dbPool()).fetchAll();
             ASSERT_EQ(marks.size(), 1u);
             EXPECT_TRUE(marks[0].rowsRemoved);
             // The loop does not release the answers in this case, and without this the next run's
             // revocation would be held as well.
             scene.fixture.google.releaseRevocations();
         },
         [&](Scene& scene, LaunchStatus& next) {
             ASSERT_TRUE(waitUntil([&] {
                 return AccountRemovalMarks(next.storage().database()->dbPool()).fetchAll().empty();
             }));
             EXPECT_EQ(refreshTokenOf(next, "google:" + ada), "none");
             // One request was cut off by the quit and one was sent by the next start, which makes
             // two.
             EXPECT_EQ(scene.fixture.google.requests("/revoke").size(), 2u);
         }},
        {"the disk fills up", true, [](Scene& scene) { scene.disk->fill(); }, true,
         [&](Scene& scene) {
             // The log shortens the address to its first letter and domain. Deleting the tokens
             // failed but the revocation did not, so there must be no line about the latter.
             const auto lines = scene.log.lines();
             EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
                 return line.starts_with("auth: couldn\u2019t delete the tokens of a\u2026@example.com: ");
             }));
             EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
                 return line.starts_with("auth: couldn\u2019t revoke");
             }));
             EXPECT_EQ(
                 AccountRemovalMarks(scene.fixture.state->storage().database()->dbPool()).fetchAll().size(),
                 1u);
             // The next run needs room on this disk to rewrite the token file without the entry.
             scene.disk->free();
         },
         [&](Scene&, LaunchStatus& next) {
             ASSERT_TRUE(waitUntil([&] {
                 return AccountRemovalMarks(next.storage().database()->dbPool()).fetchAll().empty();
             }));
             EXPECT_EQ(refreshTokenOf(next, "google:" + ada), "none");
         }},
    };
    // GTEST_SKIP returns from the test at once, so the skip is only noted here and announced after
    // the other cases have run.
    bool fullDiskSkipped = false;
    for (const auto& [name, fullDisk, meanwhile, answered, after, nextRun] : cases) {
        SCOPED_TRACE(name);
        // Declared before the fixture and therefore destroyed after it, so the token file's disk
        // outlives the state that uses it.
        std::optional<SmallDisk> disk;
        std::shared_ptr<TokenStore> tokens;
        if (fullDisk) {
            disk.emplace(4 << 20);
            if (!disk->mounted()) {
                fullDiskSkipped = true;
                continue;
            }
            // Only the token file lies on the small disk, so filling it stops the deletion of
            // tokens while the database can still be written. In the other cases the pointer stays
            // null.
            tokens = sealedTokenFile(disk->path() / "tokens.sealed");
        }
        LogCapture log;
        ActionsTestFixture fixture(ada, tokens);
        fixture.installClient();
        fixture.gmail.addLabel("Label_1", "Receipts");
        for (const auto* id : {"m1", "m2", "m3"}) {
            fixture.gmail.putMessage(mail(id, "Label_1"));
        }
        fixture.addAccount(ada);
        fixture.reload();
        const LabelRecord receipts{ada, "Label_1", "Receipts", "user", std::nullopt};
        const fs::path output = fixture.folder.path() / "Receipts";
        ASSERT_TRUE(fixture.createSmartFolder(receipts, output));
        // Lists regular files by their path relative to the folder; directories and file contents
        // are not compared.
        const auto files = [&] {
            std::set<std::string> found;
            for (const auto& entry : fs::recursive_directory_iterator(output)) {
                if (entry.is_regular_file()) {
                    found.insert(fs::relative(entry.path(), output).string());
                }
            }
            return found;
        };
        const auto written = files();
        // Three messages give three files. Without this check two empty sets would compare equal
        // later and prove nothing.
        ASSERT_EQ(written.size(), 3u);
        // A copy, because the published list is emptied by the removal while the record is still
        // needed.
        const MappingRecord listed = fixture.state->smartFolders().mappings().at(0);

        // Must come before the removal starts, or Google might answer before the case has had its
        // turn.
        fixture.google.holdRevocations();
        auto removing = accountActions(*fixture.state).remove(fixture.state->accounts().accounts().at(0));
        // The revocation follows the transaction, so once the request has arrived the rows are
        // gone and the published lists must already be empty.
        ASSERT_TRUE(waitUntil([&] { return fixture.google.requests("/revoke").size() == 1; }));
        EXPECT_TRUE(fixture.state->accounts().accounts().empty()) << "published before Google answers";
        EXPECT_TRUE(fixture.state->smartFolders().mappings().empty());
        Scene scene{fixture, log, disk ? &*disk : nullptr, listed};
        meanwhile(scene);
        // When the program quits, the answer stays held, and the await below can finish only
        // because the drain ended the wait.
        if (answered) {
            fixture.google.releaseRevocations();
        }
        await(std::move(removing));
        EXPECT_EQ(files(), written) << "\u201cTheir files stay on this computer\u201d";
        after(scene);
        if (nextRun) {
            // The first run must be over before the second begins, so that the second works from
            // what was stored and nothing else.
            quit(fixture);
            const auto next = fixture.startAgain();
            nextRun(scene, *next->state);
            EXPECT_EQ(files(), written);
        }
    }
    if (fullDiskSkipped) {
        GTEST_SKIP() << "the other rows passed; the full disk's row needs the right to mount a tmpfs";
    }
}

// With a limit of 60 s, labels aged 59 s are left alone and labels aged exactly 60 s are fetched.
// The clock is the fixture's own, so no real time passes.
TEST_F(AccountActionsTest, LabelsAreRefreshedOnlyOnceTheyAreAsOldAsAsked) {
    const AccountRecord ada = fixture.addAccount("ada@example.com");
    fixture.reload();
    await(fixture.state->actionRequests().refreshLabelsIfStale(ada, std::chrono::seconds(60)));
    EXPECT_EQ(fixture.gmail.requestCount("labels"), 1u) << "never refreshed: refreshed";

    fixture.clock.advance(std::chrono::seconds(59));
    await(fixture.state->actionRequests().refreshLabelsIfStale(ada, std::chrono::seconds(60)));
    EXPECT_EQ(fixture.gmail.requestCount("labels"), 1u);
    fixture.clock.advance(std::chrono::seconds(1));
    await(fixture.state->actionRequests().refreshLabelsIfStale(ada, std::chrono::seconds(60)));
    EXPECT_EQ(fixture.gmail.requestCount("labels"), 2u);

    // An account that needs a reconnect is passed over however old its labels are: after another
    // hour the count is still 2.
    fixture.state->signIn().editAccountsNeedingReconnect([](auto& ids) { ids.insert("ada@example.com"); });
    fixture.clock.advance(std::chrono::hours(1));
    await(fixture.state->actionRequests().refreshLabelsIfStale(ada, std::chrono::seconds(60)));
    EXPECT_EQ(fixture.gmail.requestCount("labels"), 2u);
}

// The delay keeps the first fetch running while three more requests come in. Had each led to its
// own fetch there would be 4 in all; they share a single one, which gives 2.
TEST_F(AccountActionsTest, RequestsDuringAFetchGiveExactlyOneMore) {
    const AccountRecord ada = fixture.addAccount("ada@example.com");
    fixture.reload();
    fixture.gmail.setDelay(std::chrono::milliseconds(300));
    auto running = actions().refreshLabels(std::vector<AccountRecord>{ada});
    ASSERT_TRUE(waitUntil([&] { return fixture.gmail.requestCount("labels") == 1; }));
    for (int request = 0; request < 3; ++request) {
        await(actions().refreshLabels(std::vector<AccountRecord>{ada}));
    }
    // The count is read right after this await, so the first call's future must cover the extra
    // fetch as well as its own.
    await(std::move(running));
    EXPECT_EQ(fixture.gmail.requestCount("labels"), 2u);
    EXPECT_TRUE(fixture.state->accounts().refreshingAccountIds().empty());
}

// Gmail holds its answers: the label refresh and the label counts wait on the waiting lane, never
// on a thread user actions need, and quitting ends their waits at once instead of after Gmail's
// answer; nothing half-answered is stored.
TEST_F(AccountActionsTest, LabelWaitsOnGmailLeaveTheUserActionsLaneAndEndOnQuit) {
    const AccountRecord ada = fixture.addAccount("ada@example.com");
    fixture.reload();
    // Within the HTTP client's 60 s idle time-out: only the quit's stop ends the wait sooner.
    fixture.gmail.setDelay(std::chrono::seconds(40));
    auto refreshing = actions().refreshLabels(std::vector<AccountRecord>{ada});
    // Thread counts take one request per label, so two are expected under "label", counted apart
    // from the "labels" list request.
    auto counting = fixture.state->signIn().labelThreadCounts(ada.id, {"INBOX", "Label_1"});
    // Both kinds of request must have reached Gmail before the drain, or the test would only show
    // that queued work is dropped. The 30 s limit is shorter than the 40 s delay, so an answer
    // cannot have come by then.
    ASSERT_TRUE(fixture.gmail.waitForRequestsFor("labels", 1, std::chrono::seconds(30)));
    ASSERT_TRUE(fixture.gmail.waitForRequestsFor("label", 2, std::chrono::seconds(30)));
    // Polled, since a thread may need a moment to hand its wait over to the other lane.
    EXPECT_TRUE(waitUntil([&] { return fixture.workers.pool().activeThreadCount() == 0; }))
        << "a Gmail wait holds a thread of the user actions' lane";

    fixture.workers.drain();
    await(std::move(refreshing));
    // The interrupted count yields an empty result instead of an exception or a partial one.
    EXPECT_TRUE(await(std::move(counting)).empty());
    EXPECT_TRUE(LabelRepository(fixture.state->storage().database()->dbPool()).fetchAll(ada.id).empty());
    // A refresh time stored here would make the labels look fresh, and a later refresh of stale
    // labels would pass them over.
    EXPECT_FALSE(fixture.state->accounts().labelsRefreshedAt().contains(ada.id));
    EXPECT_TRUE(fixture.state->accounts().refreshingAccountIds().empty());
}

} // namespace
} // namespace corvane::testing
