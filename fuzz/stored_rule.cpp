// Feeds arbitrary bytes, as a Smart Folder's stored rule text, to the rule decoder and to
// everything that reads a decoded rule: matching, the Gmail query, the display line, the
// parsed tree and the editor's draft.

#include "core/model/MappingRule.h"
#include "core/model/Records.h"
#include "core/model/RuleTree.h"
#include "core/rules/RuleDraft.h"
#include "core/rules/RuleToken.h"
#include "fuzz/FuzzCheck.h"

namespace {

using namespace corvane;
using fuzz::check;

const TimeZoneName zone = "UTC";
const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000));
constexpr std::int64_t received = 1'749'900'000;

// Label sets to test a rule against in one account: none of its labels, the first, all.
std::vector<std::unordered_set<std::string>> labelSets(const MappingRule::Tokens& tokens,
                                                       std::string_view account) {
    const auto ids = MappingRule::labelIds(tokens, account);
    std::vector<std::unordered_set<std::string>> sets{{}};
    if (!ids.empty()) {
        sets.push_back({ids.front()});
        sets.push_back({ids.begin(), ids.end()});
    }
    return sets;
}

// Whether `other` selects the same messages as the stored rule, in every account the rule
// names; the stored text is matched through the decode cache, as the sync matches it.
bool selectTheSame(std::string_view stored, const MappingRule::Tokens& tokens,
                   const MappingRule::Tokens& other) {
    auto accounts = MappingRule::accountIds(tokens);
    accounts.push_back("no-such-account");
    for (const auto& account : accounts) {
        for (const auto& labels : labelSets(tokens, account)) {
            for (const auto date : {std::optional<std::int64_t>(received), std::optional<std::int64_t>()}) {
                if (MappingRule::matches(stored, account, labels, date, now, zone) !=
                    MappingRule::matches(other, account, labels, date, now, zone))
                    return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::bytesOf(data, size);
    const auto tokens = MappingRule::tokens(input);

    const std::string encoded = MappingRule::encoded(tokens);
    check(MappingRule::tokens(encoded) == tokens, "an encoded rule decodes differently", encoded);

    std::vector<LabelRecord> labels;
    for (const auto& account : MappingRule::accountIds(tokens)) {
        for (const auto& id : MappingRule::labelIds(tokens, account))
            labels.push_back({account, id, "Name of " + id, "user", std::nullopt});
        (void)MappingRule::gmailQuery(tokens, account, labels, now, zone);
        (void)MappingRule::removingAccount(account, tokens);
    }
    (void)MappingRule::displayText(tokens, labels);
    check(selectTheSame(input, tokens, tokens), "the stored text and its tokens select differently", encoded);
    if (const auto tree = RuleTree::parse(tokens))
        check(selectTheSame(input, tokens, tree->written()), "the parsed tree selects differently", encoded);

    MappingRecord record;
    record.id = "fuzz";
    record.ruleJSON = std::string(input);
    const auto restored = RuleToken::restored(record, labels);
    check(restored.size() == tokens.size(), "restoring a rule dropped or added tokens", encoded);
    if (const auto draft = RuleDraft::parse(restored, zone)) {
        (void)draft->allLabels();
        (void)draft->isEmpty();
        (void)RuleToken::encodedRule(draft->tokens());
    }
    return 0;
}
