#include "core/gmail/FakeGmailSearch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using ::testing::ElementsAre;

const std::vector<LabelRecord> labels{
    {"acct", "Label_Invoices", "Invoices", "user", std::nullopt},
    {"acct", "Label_Legal", "Legal", "user", std::nullopt},
    {"acct", "INBOX", "Inbox", "system", std::nullopt},
    {"acct", "Label_Client", "Client Work", "user", std::nullopt},
};
constexpr std::int64_t nowSeconds = 1'780'000'000;
const auto now = std::chrono::system_clock::time_point{std::chrono::seconds{nowSeconds}};

GmailMessageMetadata message(std::vector<std::string> labelIds,
                             std::int64_t internalDate = nowSeconds - 3600) {
    GmailMessageMetadata m;
    m.id = "m";
    m.labelIds = std::move(labelIds);
    m.internalDate = internalDate;
    m.subject = "invoice";
    return m;
}

bool matches(const std::string& query, const GmailMessageMetadata& m) {
    return FakeGmailSearch(query, labels, now).matches(m);
}

TEST(FakeGmailSearchTest, SplitsOnSpacesAndParenthesesKeepingQuotedText) {
    EXPECT_THAT(FakeGmailSearch::tokens("-(a OR b)"), ElementsAre("-", "(", "a", "OR", "b", ")"));
    EXPECT_THAT(FakeGmailSearch::tokens("label:\"Client Work\"  x\t(y)"),
                ElementsAre("label:Client Work", "x", "(", "y", ")"));
    EXPECT_THAT(FakeGmailSearch::tokens("a \"open (quote"), ElementsAre("a", "open (quote"));
}

TEST(FakeGmailSearchTest, QueriesThatDoNotParseWholeMatchNothing) {
    GmailMessageMetadata inbox = message({"INBOX"});
    for (const char* query :
         {"", "   ", "()", "in:inbox OR", "in:inbox )", "AND", "OR in:inbox", "(in:inbox"}) {
        EXPECT_FALSE(FakeGmailSearch(query, labels, now).hasExpression()) << query;
        EXPECT_FALSE(matches(query, inbox)) << query;
    }
}

TEST(FakeGmailSearchTest, TermsAndOperators) {
    GmailMessageMetadata invoices = message({"Label_Invoices"});
    GmailMessageMetadata legal = message({"Label_Legal"});
    GmailMessageMetadata both = message({"Label_Invoices", "Label_Legal"});
    GmailMessageMetadata inbox = message({"INBOX"});
    GmailMessageMetadata client = message({"Label_Client"});
    GmailMessageMetadata system = message({"DRAFT", "CATEGORY_PERSONAL"});
    GmailMessageMetadata spam = message({"INBOX", "SPAM"});
    GmailMessageMetadata unknown = message({"Label_Unknown"});

    struct Case {
        std::string query;
        GmailMessageMetadata message;
        bool matches;
    };
    const std::vector<Case> cases{
        {"label:Invoices", invoices, true},
        {"label:invoices", invoices, true},
        {"LABEL:Invoices", invoices, true},
        {"label:label_invoices", invoices, true},
        {"label:Inbox", inbox, true},
        {"label:INBOX", inbox, true},
        {"label:Receipts", invoices, false},
        {"label:Label_Unknown", unknown, false},
        {"label:\"Client Work\"", client, true},
        {"label:client-work", client, true},
        {"in:inbox", inbox, true},
        {"IN:INBOX", inbox, true},
        {"in:Inbox", inbox, true},
        {"in:draft", system, false},
        {"in:drafts", system, true},
        {"category:primary", system, true},
        {"category:personal", system, false},
        {"label:Invoices label:Legal", invoices, false},
        {"label:Invoices label:Legal", both, true},
        {"label:Invoices OR label:Legal", legal, true},
        {"label:Invoices or label:Legal", both, false},
        {"label:Invoices AND", invoices, true},
        {"-label:Legal", invoices, true},
        {"-label:Legal", legal, false},
        {"-(label:Invoices OR label:Legal)", inbox, true},
        {"-(label:Invoices OR label:Legal)", legal, false},
        {"- label:Legal", inbox, false},
        {"(label:invoices OR in:inbox) -in:spam -in:trash", invoices, true},
        {"(label:invoices OR in:inbox) -in:spam -in:trash", inbox, true},
        {"(label:invoices OR in:inbox) -in:spam -in:trash", spam, false},
        {"(label:Invoices OR label:Legal) newer_than:30d", legal, true},
        {"subject:invoice", invoices, false},
        {"invoice", invoices, false},
        {"-subject:invoice", invoices, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches(c.query, c.message), c.matches) << c.query;
    }
}

TEST(FakeGmailSearchTest, DateTermsCompareTheReceivedTime) {
    GmailMessageMetadata dayOld = message({}, nowSeconds - 86'400);
    GmailMessageMetadata justOver = message({}, nowSeconds - 86'401);
    // 2024-01-05 00:00 in Los Angeles (PST, UTC-8).
    constexpr std::int64_t fifthOfJanuary = 1'704'441'600;
    GmailMessageMetadata onTheFifth = message({}, fifthOfJanuary);
    GmailMessageMetadata justBefore = message({}, fifthOfJanuary - 1);

    struct Case {
        std::string query;
        GmailMessageMetadata message;
        bool matches;
    };
    const std::vector<Case> cases{
        {"newer_than:1d", dayOld, true},
        {"older_than:1d", dayOld, false},
        {"older_than:1d", justOver, true},
        {"newer_than:1.5d", justOver, true},
        {"newer_than:1e0d", dayOld, true},
        {"newer_than:1m", message({}, nowSeconds - 2'678'400), true},
        {"newer_than:1y", message({}, nowSeconds - 31'622'401), false},
        {"newer_than:7D", dayOld, false},
        {"newer_than:d", dayOld, false},
        {"newer_than:7w", dayOld, false},
        {"-newer_than:7w", dayOld, true},
        {"newer_than:", dayOld, false},
        {"newer_than:infd", dayOld, false},
        {"newer_than:1e300d", dayOld, false},
        {"after:2024/01/05", onTheFifth, true},
        {"before:2024/01/05", onTheFifth, false},
        {"after:1704441600", onTheFifth, true},
        {"before:1704441600", onTheFifth, false},
        {"before:2024/01/05", justBefore, true},
        {"after:2024/13/05", onTheFifth, false},
        {"after:yesterday", onTheFifth, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches(c.query, c.message), c.matches) << c.query;
    }
}

} // namespace
} // namespace corvane
