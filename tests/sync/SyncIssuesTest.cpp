#include "core/sync/SyncIssues.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

AccountRecord account(std::string id, std::string email) {
    AccountRecord record;
    record.id = std::move(id);
    record.email = std::move(email);
    return record;
}

MappingRecord mapping(std::string id, std::string name, std::string status = "active",
                      std::string layout = "markdownFiles", std::optional<std::string> outputPath = "/out") {
    MappingRecord record;
    record.id = std::move(id);
    record.displayName = std::move(name);
    record.status = std::move(status);
    record.layout = std::move(layout);
    record.outputPath = std::move(outputPath);
    return record;
}

std::vector<std::string> ids(const std::vector<SyncIssue>& issues) {
    std::vector<std::string> result;
    for (const auto& issue : issues) {
        result.push_back(issue.id());
    }
    return result;
}

using Ids = std::vector<std::string>;

TEST(SyncIssues, SignedOutAccountsComeFirstSortedByAddressIgnoringCase) {
    const auto issues =
        SyncIssues::build({account("b1", "bob@x"), account("a1", "Alice@x"), account("c1", "carol@x")},
                          {mapping("m", "Mail", "broken")}, {"b1", "a1"}, {}, {}, {}, std::nullopt);
    EXPECT_EQ(ids(issues), (Ids{"account:a1", "account:b1", "sync:m"}));
    EXPECT_EQ(issues[0].title, "Signed out of Alice@x");
    EXPECT_EQ(issues[0].detail, "Its Smart Folders won\u2019t update until you reconnect.");
}

TEST(SyncIssues, AccessGroupsNameTheirFoldersAndHideEveryOtherProblem) {
    const std::vector<MappingRecord> mappings{mapping("z", "zeta", "brokenLabel"), mapping("a", "Alpha"),
                                              mapping("x", "A"), mapping("y", "B"), mapping("w", "C")};
    const auto issues = SyncIssues::build({}, mappings, {}, {{"z", "ghost", "a"}, {"w", "x", "y"}, {"ghost"}},
                                          {"z"}, {{"a", "boom"}}, std::nullopt);
    ASSERT_EQ(ids(issues), (Ids{"access:x,y,w", "access:a,z"}));
    // Without a sandbox only the folder's permissions deny access: the issue says so and offers
    // "Try Again" beside "Choose Folder…", never a grant that would change nothing.
    const std::string cannotReadOrWrite =
        "Corvane can\u2019t read or write \u201cout\u201d: check the folder\u2019s permissions";
    EXPECT_EQ(issues[0].title, cannotReadOrWrite);
    EXPECT_EQ(issues[0].detail, "A, B and C won\u2019t update until then.");
    EXPECT_EQ(issues[1].title, cannotReadOrWrite);
    EXPECT_EQ(issues[1].kind.mappingIds, (Ids{"a", "z"}));
    EXPECT_EQ(issues[1].detail, "Alpha and zeta won\u2019t update until then.");
    EXPECT_EQ(issues[1].action(), NotificationAction::retryAccess({"a", "z"}));
    EXPECT_EQ(issues[1].action()->title(), "Try Again");
    EXPECT_EQ(issues[1].action()->alternative(), NotificationAction::chooseFolder("a"));
    EXPECT_EQ(issues[1].action()->alternative()->title(), "Choose Folder\u2026");

    const auto single =
        SyncIssues::build({}, {mapping("a", "Alpha", "active", "markdownFiles", "/home/ada/Mail/")}, {},
                          {{"a"}}, {}, {}, std::nullopt);
    EXPECT_EQ(single.at(0).title,
              "Corvane can\u2019t read or write \u201cMail\u201d: check the folder\u2019s permissions");
    EXPECT_EQ(single.at(0).detail, "Alpha won\u2019t update until then.");
}

TEST(SyncIssues, TheFirstApplicableFolderRuleDecides) {
    struct Case {
        const char* name;
        MappingRecord mapping;
        std::set<std::string> missing;
        std::optional<std::set<std::string>> persistent;
        std::map<std::string, std::string> summaryErrors;
        Ids expected;
        std::string title;
    };
    const Case cases[] = {
        {"missing beats broken",
         mapping("m", "Mail", "broken"),
         {"m"},
         std::nullopt,
         {},
         {"missing:m"},
         "The folder for Mail was moved or deleted"},
        {"label gone beats summary error",
         mapping("m", "Mail", "brokenLabel"),
         {},
         std::nullopt,
         {{"m", "e"}},
         {"label:m"},
         "The Gmail label for Mail is gone"},
        {"broken without a failure set",
         mapping("m", "Mail", "broken"),
         {},
         std::nullopt,
         {},
         {"sync:m"},
         "Mail hasn\u2019t updated for a while"},
        {"broken, not yet persistent: no issue, no folder check",
         mapping("m", "Mail", "broken", "emlFilesOnly"),
         {},
         std::set<std::string>{},
         {},
         {},
         ""},
        {"broken, not yet persistent, summary error still shows",
         mapping("m", "Mail", "broken"),
         {},
         std::set<std::string>{"other"},
         {{"m", "the command failed"}},
         {"summaries:m"},
         "Couldn\u2019t summarise Mail"},
        {"broken and persistent",
         mapping("m", "Mail", "broken"),
         {},
         std::set<std::string>{"m"},
         {},
         {"sync:m"},
         ""},
        {"eml layout has no folder",
         mapping("m", "Mail", "active", "emlFilesOnly"),
         {},
         std::nullopt,
         {},
         {"no-folder:m"},
         "Mail has no folder on this computer"},
        {"markdown without a path",
         mapping("m", "Mail", "active", "markdownFiles", std::nullopt),
         {},
         std::nullopt,
         {},
         {"no-folder:m"},
         ""},
        {"healthy", mapping("m", "Mail"), {}, std::nullopt, {}, {}, ""},
    };
    for (const auto& c : cases) {
        const auto issues =
            SyncIssues::build({}, {c.mapping}, {}, {}, c.missing, c.summaryErrors, c.persistent);
        EXPECT_EQ(ids(issues), c.expected) << c.name;
        if (!c.title.empty() && !issues.empty()) {
            EXPECT_EQ(issues[0].title, c.title) << c.name;
        }
    }
}

TEST(SyncIssues, FolderIssuesSortByNameAcrossKindsAndKeepTheirOrderOnTies) {
    const auto issues =
        SyncIssues::build({},
                          {mapping("b", "beta", "broken"), mapping("a", "Alpha"),
                           mapping("n", "Mail", "active", "emlFilesOnly"), mapping("g", "Mail")},
                          {}, {{"g"}}, {}, {{"a", "failed"}}, std::nullopt);
    EXPECT_EQ(ids(issues), (Ids{"summaries:a", "sync:b", "access:g", "no-folder:n"}));
    EXPECT_EQ(issues[0].detail, "failed");
}

} // namespace
} // namespace corvane
