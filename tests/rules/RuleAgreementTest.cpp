// Evaluation, query translation and the editors' forms of a rule must agree: the draft built
// from a stored rule, written back, selects the same messages and gives the same queries.
#include "core/model/MappingRule.h"
#include "core/rules/RuleDraft.h"
#include "core/rules/RuleToken.h"
#include "tests/model/RuleTestTokens.h"
#include "tests/rules/DraftNotation.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace ruletest;
using Tokens = MappingRule::Tokens;

// Berlin is an hour ahead of UTC on the dates used here, so a day in a rule begins at 23:00Z the
// day before. A day boundary computed in UTC by mistake would be off by 3600 seconds and fail the
// edge probes.
const std::string kZone = "Europe/Berlin";
const std::chrono::system_clock::time_point kNow{std::chrono::seconds{1'710'028'800}}; // 2024-03-10T00:00Z
const std::vector<LabelRecord> kLabels{
    labelRecord("a", "INBOX", "Inbox", "system"),
    labelRecord("a", "L1", "Work"),
    labelRecord("a", "L2", "Receipts 2024"),
    labelRecord("b", "L3", "Family"),
};

// One message as evaluation sees it, with the date in epoch seconds. The account counts as much as
// the label id: a message in "b" carrying L1 does not match Work, which is L1 of account "a".
struct Probe {
    std::string account;
    std::unordered_set<std::string> labels;
    std::int64_t date;
    bool matches;
};

struct RuleCase {
    const char* name;
    Tokens stored;
    const char* draft; // DraftNotation of the parsed draft
    // The query expected for account "a", and below it the one for "b". nullopt means that the
    // rule can select nothing in that account, so there is no query to run.
    std::optional<std::string> queryA;
    std::optional<std::string> queryB;
    std::vector<Probe> probes;
    // False where the draft writes the same meaning in another form: operators in capitals,
    // needless brackets dropped, "Last 30 Days" in lower case.
    bool writesBackUnchanged;
};

TEST(RuleAgreement, StoredRuleDraftTokensAndQueriesAgree) {
    // Must equal kNow, since the probes count back from it: now - 90'000 is 25 hours ago and falls
    // outside "last 1 day", while now - 3600 falls inside.
    const std::int64_t now = 1'710'028'800;
    // Start days are inclusive and end days exclusive: "after" takes march1 itself but not the
    // second before, and "before 2024-01-01" takes jan1 - 1 but not jan1.
    const std::int64_t march1 = 1'709'247'600; // 2024-03-01 00:00 in Berlin
    const std::int64_t jan1 = 1'704'063'600;   // 2024-01-01 00:00 in Berlin
    // These names repeat the ones in kLabels. Restoring a rule takes the current label name, so a
    // stale name here would come back changed from the draft.
    const auto inbox = label("INBOX", "a", "Inbox");
    const auto work = label("L1", "a", "Work");
    const auto receipts = label("L2", "a", "Receipts 2024");
    const auto family = label("L3", "b", "Family");
    // A label of another account drops out of an or but rules out a whole and. In "other account
    // inside an and", account "a" loses Family and keeps in:inbox with the before term; for "b"
    // Inbox can't match, so no query is left.
    const std::vector<RuleCase> cases{
        {"label and last day",
         {inbox, op("AND"), range("last 1 day")},
         "and[Inbox, @1]",
         "in:inbox newer_than:1d",
         std::nullopt,
         {{"a", {"INBOX"}, now - 3600, true},
          {"a", {"INBOX"}, now - 90'000, false},
          {"b", {"INBOX"}, now, false}},
         true},
        {"labels of two accounts",
         {work, op("OR"), family},
         "or[Work, Family]",
         "label:work",
         "label:family",
         {{"a", {"L1"}, now, true}, {"b", {"L3"}, now, true}, {"b", {"L1"}, now, false}},
         true},
        {"or-group and a day",
         {open(), work, op("OR"), receipts, close(), op("AND"), range("after 2024-03-01")},
         "and[or[Work, Receipts 2024], {after 2024-03-01}]",
         "(label:work OR label:receipts-2024) after:" + std::to_string(march1),
         std::nullopt,
         {{"a", {"L2"}, march1, true}, {"a", {"L2"}, march1 - 1, false}, {"a", {"INBOX"}, march1, false}},
         true},
        {"other account inside an and",
         {inbox, op("AND"), open(), family, op("OR"), range("before 2024-01-01"), close()},
         "and[Inbox, or[Family, {before 2024-01-01}]]",
         "in:inbox before:" + std::to_string(jan1),
         std::nullopt,
         {{"a", {"INBOX"}, jan1 - 1, true},
          {"a", {"INBOX"}, jan1, false},
          {"b", {"INBOX", "L3"}, jan1 - 1, false}},
         true},
        {"nested groups",
         {work, op("OR"), open(), receipts, op("AND"), open(), range("last 7 days"), op("OR"),
          range("after 2024-02-01"), close(), close()},
         "or[Work, and[Receipts 2024, or[@7, {after 2024-02-01}]]]",
         "label:work OR (label:receipts-2024 (newer_than:7d OR after:1706742000))",
         std::nullopt,
         {{"a", {"L2"}, now - 8 * 86'400, true},
          {"a", {"L2"}, 1'706'742'000 - 1, false},
          {"a", {"L1"}, 0, true}},
         true},
        {"lower-case operators and needless brackets",
         {open(), open(), work, close(), op("or"), receipts, close(), op("and"), range("Last 30 Days")},
         "and[or[Work, Receipts 2024], @30]",
         "(label:work OR label:receipts-2024) newer_than:30d",
         std::nullopt,
         {{"a", {"L1"}, now - 29 * 86'400, true}, {"a", {"L1"}, now - 31 * 86'400, false}},
         false},
        {"a range the draft keeps as text",
         {work, op("AND"), range("last 1.5 days")},
         "and[Work, {last 1.5 days}]",
         "label:work after:" + std::to_string(now - 129'600),
         std::nullopt,
         {{"a", {"L1"}, now - 129'600, true}, {"a", {"L1"}, now - 129'601, false}},
         true},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MappingRecord record;
        record.ruleJSON = MappingRule::encoded(c.stored);

        const auto draft = RuleDraft::parse(RuleToken::restored(record, kLabels), kZone);
        // The draft is dereferenced from here on, so a failed parse has to end the test.
        ASSERT_TRUE(draft);
        EXPECT_EQ(DraftNotation::render(*draft), c.draft);

        Tokens written;
        // Takes the way an editor saves: the tree is flattened to tokens, and each token is
        // reduced to its stored form.
        for (const auto& token : draft->tokens()) {
            written.push_back(token.saved());
        }
        EXPECT_EQ(written == c.stored, c.writesBackUnchanged);
        // The cast gives both pointers the same type, without which the braced list has no type to
        // deduce. Running both rules through the same checks shows that a changed spelling leaves
        // the meaning alone.
        for (const Tokens* rule : {&c.stored, static_cast<const Tokens*>(&written)}) {
            EXPECT_EQ(MappingRule::gmailQuery(*rule, "a", kLabels, kNow, kZone), c.queryA);
            EXPECT_EQ(MappingRule::gmailQuery(*rule, "b", kLabels, kNow, kZone), c.queryB);
            for (const auto& probe : c.probes) {
                EXPECT_EQ(MappingRule::matches(*rule, probe.account, probe.labels, probe.date, kNow, kZone),
                          probe.matches)
                    << probe.account << " at " << probe.date << (rule == &written ? " (written back)" : "");
            }
        }

        // Flattening and parsing again gives the same tree.
        const auto again = RuleDraft::parse(draft->tokens(), kZone);
        ASSERT_TRUE(again);
        // Compares the text of the trees, because flattening makes new ids and the drafts
        // themselves would differ.
        EXPECT_EQ(DraftNotation::render(*again), c.draft);
    }
}

} // namespace
} // namespace corvane
