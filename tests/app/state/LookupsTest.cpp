#include "core/storage/SummaryRepository.h"
#include "core/tree/TreeFileRecord.h"
#include "tests/app/support/GuiThreadStatements.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

AppNotification notice(std::string id, NotificationSubject subject, AppNotification::Lifetime lifetime,
                       std::vector<std::string> mappingIds = {}) {
    AppNotification notification;
    notification.id = std::move(id);
    notification.subject = std::move(subject);
    notification.lifetime = lifetime;
    notification.mappingIds = std::move(mappingIds);
    return notification;
}

constexpr auto error = AppNotification::Lifetime::dismissible;
constexpr auto issue = AppNotification::Lifetime::untilResolved;

TEST(Lookups, AccountEmailAndPresetFallBackAsTheyShould) {
    StateTestFixture fixture;
    auto& state = *fixture.state;
    state.accounts().setAccounts({account("a", "ann@example.com")});
    EXPECT_EQ(state.accounts().accountEmail("a"), "ann@example.com");
    EXPECT_EQ(state.accounts().accountEmail("removed@example.com"), "removed@example.com");

    state.summaries().setSummarizePresets({SummarizePresetRecord{"p", "Preset", "prompt", "cmd", 10, 0, 1}});
    EXPECT_EQ(state.summaries().summarizePreset(std::nullopt), std::nullopt);
    EXPECT_EQ(state.summaries().summarizePreset("deleted"), std::nullopt);
    EXPECT_EQ(state.summaries().summarizePreset("p")->name, "Preset");
}

TEST(Lookups, AMessageFileIsFoundInTheManifestPreferringTheFolderFormat) {
    StateTestFixture fixture;
    auto& state = *fixture.state;
    auto folder = mapping("f", "[]");
    folder.messageFormat = "no such format";
    const auto note = message("a", "m1", "t", 1);
    EXPECT_EQ(await(state.mailLists().messageFilePath(note, folder)), std::nullopt) << "no storage yet";

    fixture.start();
    fixture.database()->write([](DatabaseConnection& db) {
        insertRecord(db, mapping("f", "[]"));
        for (const char* path : {"messages/2024 - Ann - Hi [m1].html", "messages/2024 - Ann - Hi [m1].md"}) {
            insertRecord(db, TreeFileRecord{"f", path, "hash", std::nullopt, 1, std::nullopt, std::nullopt,
                                            std::nullopt});
        }
    });
    {
        const testing::GuiThreadStatements watch;
        EXPECT_EQ(await(state.mailLists().messageFilePath(note, folder)), "messages/2024 - Ann - Hi [m1].md");
        EXPECT_EQ(watch.seen(), std::vector<std::string>{}) << "the manifest is read on a worker";
    }
    folder.messageFormat = "html";
    EXPECT_EQ(await(state.mailLists().messageFilePath(note, folder)), "messages/2024 - Ann - Hi [m1].html");
    EXPECT_EQ(await(state.mailLists().messageFilePath(message("a", "other", "t", 1), folder)), std::nullopt);
}

TEST(Lookups, AnAccountPrefersAReportedErrorAndASmartFolderALastingIssue) {
    StateTestFixture fixture;
    auto& state = *fixture.state;
    state.notifications().setNotifications({
        notice("sign-in", NotificationSubject::account("a"), issue),
        notice("account-error", NotificationSubject::account("a"), error),
        notice("folder-error", NotificationSubject::smartFolder("f"), error, {"f"}),
        notice("missing", NotificationSubject::smartFolder("f"), issue, {"f"}),
        notice("about-b", NotificationSubject::account("b"), issue, {"g"}),
    });
    EXPECT_EQ(state.notifications().notificationForAccount("a")->id, "account-error");
    EXPECT_EQ(state.notifications().notificationForSmartFolder("f")->id, "missing");
    EXPECT_EQ(state.notifications().notificationForSmartFolder("g")->id, "about-b")
        << "found through its Smart Folder ids";
    EXPECT_EQ(state.notifications().notificationForAccount("nobody"), std::nullopt);
}

TEST(Lookups, ASmartFolderIsAffectedByTheFirstOfItsAccountsWithANotification) {
    StateTestFixture fixture;
    auto& state = *fixture.state;
    state.notifications().setNotifications({notice("second", NotificationSubject::account("second"), issue)});
    const auto folder = mapping("f", labelRule({{"first", "L1"}, {"second", "L2"}}));
    EXPECT_EQ(state.notifications().notificationAffecting(folder)->id, "second");
    EXPECT_EQ(state.notifications().notificationAffecting(mapping("g", "[]")), std::nullopt);
}

} // namespace
} // namespace corvane::testing
