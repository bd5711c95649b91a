#include "core/summarize/SummarizeBatcher.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

std::vector<std::string> ids(const std::string& letters) {
    std::vector<std::string> result;
    for (char c : letters) {
        result.emplace_back(1, c);
    }
    return result;
}

std::unordered_set<std::string> set(const std::string& letters) {
    const auto list = ids(letters);
    return {list.begin(), list.end()};
}

struct PlanCase {
    const char* name;
    std::string messages;
    std::string summarised;
    std::int64_t batchSize;
    std::int64_t overlap;
    std::vector<std::pair<std::string, std::string>> batches; // context, targets
};

TEST(SummarizeBatcherTest, PlansBatchesWithContext) {
    const std::vector<PlanCase> cases{
        {"example", "abcdefghij", "abc", 3, 2, {{"bc", "def"}, {"ef", "ghi"}, {"hi", "j"}}},
        {"nothing to do", "abc", "abc", 3, 2, {}},
        {"empty input", "", "", 3, 2, {}},
        {"batch size below one", "abc", "", 0, 1, {{"", "a"}, {"a", "b"}, {"b", "c"}}},
        {"no overlap", "abcde", "a", 2, -1, {{"", "bc"}, {"", "de"}}},
        {"first run has no context", "abcde", "", 2, 1, {{"", "ab"}, {"b", "cd"}, {"d", "e"}}},
        {"overlap beyond the batch",
         "abcdefghijklmnopqrs",
         "abcdefghijkl",
         3,
         10,
         {{"cdefghijkl", "mno"}, {"mno", "pqr"}, {"pqr", "s"}}},
        {"summarised between targets", "abcdef", "ad", 2, 5, {{"a", "bc"}, {"bc", "ef"}}},
        {"ten in fours", "abcdefghij", "", 4, 0, {{"", "abcd"}, {"", "efgh"}, {"", "ij"}}},
        {"unknown summarised ids", "ab", "xyz", 5, 3, {{"", "ab"}}},
    };
    for (const auto& c : cases) {
        std::vector<SummarizeBatch> expected;
        for (const auto& [context, targets] : c.batches) {
            expected.push_back({ids(context), ids(targets)});
        }
        EXPECT_EQ(SummarizeBatcher::plan(ids(c.messages), set(c.summarised), c.batchSize, c.overlap),
                  expected)
            << c.name;
    }
}

} // namespace
} // namespace corvane
