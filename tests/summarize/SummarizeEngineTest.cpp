#include "core/summarize/SummarizeEngine.h"

#include "core/storage/AccountRepository.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SummaryRepository.h"
#include "core/summarize/ProcessSummarizeRunner.h"
#include "core/summarize/SummarizeOutputParser.h"
#include "tests/summarize/SummarizeTestSupport.h"
#include "tests/summarize/TextMailbox.h"
#include "tests/support/StorageTestDatabase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace corvane {
namespace {

using testing::fileText;
using testing::lines;
using testing::thrownBy;

std::string id(int n) {
    char text[16];
    std::snprintf(text, sizeof text, "m%03d", n);
    return text;
}

class SummarizeEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        AccountRepository accounts(storage.pool());
        accounts.upsert(testing::account("A"));
        accounts.upsert(testing::account("B"));
    }

    // Messages first..last of the account, one a minute, labelled L.
    void storeMessages(const std::string& account, int first, int last, const std::string& prefix = "") {
        for (int n = first; n <= last; ++n) {
            const std::string messageId = prefix + id(n);
            const auto record = testing::message(account, messageId, messageId, 1'700'000'000 + 60 * n);
            messages.upsert(record, testing::labelsOf(record, {"L"}));
            mailbox->put(account, messageId, "Body of " + messageId + ".");
        }
    }

    void storeSummary(const std::string& account, const std::string& messageId, const std::string& text) {
        summaries.upsert({account, messageId, text, storage.clock.now(), std::nullopt, std::nullopt});
    }

    // The fixture command, which logs the ids of each run to runs.log.
    std::string answerCommand(const std::string& settings = "") const {
        return settings + " SUMMARY_LOG=" + shellQuoted((directory / "runs.log").string()) + " /bin/sh " +
               shellQuoted(testing::fixture("answer.sh"));
    }
    std::vector<std::string> runs() const { return lines(fileText(directory / "runs.log")); }

    SummarizeRunResult run(const std::string& command, std::int64_t batchSize = 100,
                           std::int64_t overlap = 10, const SummarizeEngine::ProgressCallback& progress = {},
                           std::stop_token stop = {}) {
        return engine.summarize(folder, "preset", "Summarise these.\n", command, batchSize, overlap, progress,
                                stop);
    }

    testing::StorageTestDatabase storage;
    testing::TemporaryDirectory directory;
    MessageRepository messages{storage.pool()};
    SummaryRepository summaries{storage.pool()};
    std::shared_ptr<testing::TextMailbox> mailbox = std::make_shared<testing::TextMailbox>();
    SummarizeEngine engine{storage.pool(), mailbox, std::make_shared<ProcessSummarizeRunner>(),
                           storage.clock};
    MappingRecord folder = testing::mapping("f", testing::labelRule({{"A", "L"}}));
};

TEST_F(SummarizeEngineTest, SummarisesInBatchesWithOverlapAndReportsProgress) {
    storeMessages("A", 1, 250);
    EXPECT_EQ(engine.missingSummaryCount(folder), 250);

    std::vector<SummarizeProgress> reported;
    const auto result =
        run(answerCommand(), 100, 10, [&](const SummarizeProgress& p) { reported.push_back(p); });

    EXPECT_EQ(result, (SummarizeRunResult{250, 3, {}, false}));
    EXPECT_EQ(reported, (std::vector<SummarizeProgress>{{1, 3, 100}, {2, 3, 200}, {3, 3, 250}}));
    const auto shown = runs();
    ASSERT_EQ(shown.size(), 3u);
    // Oldest first; later batches start with the last ten targets of the one before.
    EXPECT_TRUE(shown[0].starts_with("m001 m002 "));
    EXPECT_TRUE(shown[0].ends_with(" m100"));
    EXPECT_TRUE(shown[1].starts_with("m091 "));
    EXPECT_TRUE(shown[1].ends_with(" m200"));
    EXPECT_TRUE(shown[2].starts_with("m191 "));
    EXPECT_TRUE(shown[2].ends_with(" m250"));
    EXPECT_EQ(mailbox->fetched().size(), 270u);

    const auto stored = summaries.fetchAll("A");
    ASSERT_EQ(stored.size(), 250u);
    EXPECT_EQ(stored.at("m042").summary, "summary of m042");
    EXPECT_EQ(stored.at("m042").writtenAt, storage.clock.now());
    EXPECT_FALSE(stored.at("m042").model);
    const std::string hash = stored.at("m001").promptHash.value_or("");
    EXPECT_EQ(hash.size(), 64u);
    EXPECT_EQ(hash.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(stored.at("m100").promptHash, hash);
    EXPECT_NE(stored.at("m101").promptHash, hash);
    EXPECT_EQ(engine.missingSummaryCount(folder), 0);

    // Everything summarised: nothing runs.
    EXPECT_EQ(run(answerCommand()), (SummarizeRunResult{0, 0, {}, false}));
    EXPECT_EQ(runs().size(), 3u);
}

// Linux takes no argument of 128 KiB or more, counting what the template joins to the prompt in
// the same word: long mail is spread over runs whose prompts fit, and an email longer than a
// prompt can be is shortened with a note.
class SummarizeEngineArgumentLimitTest : public SummarizeEngineTest,
                                         public ::testing::WithParamInterface<std::string> {};

TEST_P(SummarizeEngineArgumentLimitTest, LongMailIsCutIntoRunsWithinTheArgumentLimit) {
    storeMessages("A", 1, 13);
    for (int n = 1; n <= 12; ++n)
        mailbox->put("A", id(n), "Body of " + id(n) + ". " + std::string(30'000, 'x'));
    mailbox->put("A", id(13), "Body of " + id(13) + ". " + std::string(300'000, 'y'));

    std::vector<SummarizeProgress> reported;
    const auto result = run(GetParam() + " > /dev/null && " + answerCommand(), 100, 10,
                            [&](const SummarizeProgress& p) { reported.push_back(p); });
    EXPECT_EQ(result.messagesSummarised, 13);
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_EQ(result.batchesRun, 4);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), (SummarizeProgress{4, 4, 13}));
    EXPECT_EQ(runs().back(), id(13));
}

INSTANTIATE_TEST_SUITE_P(Templates, SummarizeEngineArgumentLimitTest,
                         ::testing::Values("/usr/bin/printf %s {prompt}",
                                           "/usr/bin/printf %s \"Summarise this: {prompt}\""));

TEST(SummarizeEngineParts, FitEveryPromptWithinTheLimit) {
    const std::string preset = "Summarise.";
    const std::size_t head = SummarizeEngine::batchPrompt(preset, {}).size();
    const SummarizeBatch batch{{"c1"}, {"t1", "t2", "t3"}};
    const std::vector<std::string> blocks{"context", std::string(40, 'a'), std::string(40, 'b'), "t3 é"};
    using Part = SummarizeEngine::PromptPart;
    // Room for everything: one run, the context kept.
    EXPECT_EQ(SummarizeEngine::fittingParts(preset, batch, blocks, head + 200),
              (std::vector<Part>{{blocks, {"c1"}, {"t1", "t2", "t3"}}}));
    // Room for two targets a run: the context goes first.
    EXPECT_EQ(SummarizeEngine::fittingParts(preset, batch, blocks, head + 85),
              (std::vector<Part>{{{blocks[1], blocks[2]}, {}, {"t1", "t2"}}, {{blocks[3]}, {}, {"t3"}}}));
    // A target longer than a run: shortened, the note last, never cutting a character.
    const std::size_t note = SummarizeEngine::shortenedNote.size() + 2;
    const auto parts = SummarizeEngine::fittingParts(preset, {{}, {"t1"}}, {"t3 é" + std::string(200, 'z')},
                                                     head + note + 4);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].blocks,
              (std::vector<std::string>{"t3\n\n" + std::string(SummarizeEngine::shortenedNote)}));
    for (const auto& part : SummarizeEngine::fittingParts(preset, batch, blocks, head + 60)) {
        EXPECT_LE(SummarizeEngine::batchPrompt(preset, part.blocks).size(), head + 60);
    }
}

TEST_F(SummarizeEngineTest, OmittedTargetsWarnAndAreTheOnlyTargetsOfTheNextRun) {
    storeMessages("A", 1, 100);
    const auto first = run(answerCommand("SUMMARY_SKIP='m042 m007'"));

    EXPECT_EQ(first.messagesSummarised, 98);
    EXPECT_EQ(first.warnings, std::vector<std::string>{"Runner omitted 2 message(s): m007, m042. They remain "
                                                       "unsummarised and will be retried on the next run."});
    EXPECT_EQ(engine.missingSummaryCount(folder), 2);

    const auto second = run(answerCommand(), 100, 2);
    EXPECT_EQ(second, (SummarizeRunResult{2, 1, {}, false}));
    // Context is the two summarised messages before m007, then the targets.
    EXPECT_EQ(runs().back(), "m005 m006 m007 m042");
}

TEST_F(SummarizeEngineTest, AnswersForContextMessagesAreNotStored) {
    storeMessages("A", 1, 3);
    storeSummary("A", id(1), "kept");
    storeSummary("A", id(2), "kept too");

    EXPECT_EQ(run(answerCommand()), (SummarizeRunResult{1, 1, {}, false}));
    EXPECT_EQ(runs(), std::vector<std::string>{"m001 m002 m003"});
    EXPECT_EQ(summaries.fetch("A", id(1))->summary, "kept");
    EXPECT_EQ(summaries.fetch("A", id(2))->summary, "kept too");
    EXPECT_EQ(summaries.fetch("A", id(3))->summary, "summary of m003");
}

TEST_F(SummarizeEngineTest, AccountsRunInRuleOrderWithTheirOwnContext) {
    folder = testing::mapping("f", testing::labelRule({{"B", "L"}, {"A", "L"}}));
    storeMessages("A", 1, 2, "a");
    storeMessages("B", 1, 3, "b");
    storeSummary("B", "bm001", "old");

    EXPECT_EQ(engine.missingSummaryCount(folder), 4);
    EXPECT_EQ(run(answerCommand()), (SummarizeRunResult{4, 2, {}, false}));
    EXPECT_EQ(runs(), (std::vector<std::string>{"bm001 bm002 bm003", "am001 am002"}));
}

TEST_F(SummarizeEngineTest, PromptCarriesThePresetTheContractAndMessagesWithoutQuotedHistory) {
    storeMessages("A", 1, 2);
    storeSummary("A", id(1), "old");
    mailbox->put("A", id(2),
                 "Fresh news.\n\nOn Mon, 1 Jan 2024 at 10:00, Bob <bob@example.com> wrote:\n> Old news.\n");
    const auto copy = directory / "prompt.txt";

    run("cp {promptFile} " + shellQuoted(copy.string()) + ";" + answerCommand());

    const std::string prompt = fileText(copy);
    EXPECT_TRUE(prompt.starts_with("Summarise these.\n\n" + std::string(SummarizeEngine::outputContract) +
                                   "\n\n---\n"))
        << prompt;
    EXPECT_NE(prompt.find("Body of m001."), std::string::npos);
    EXPECT_NE(prompt.find("Fresh news."), std::string::npos);
    EXPECT_EQ(prompt.find("Old news."), std::string::npos);
    EXPECT_EQ(prompt.find("quoted-history"), std::string::npos);
    // Two blocks, each from its opening "---", joined by one empty line, nothing trailing.
    EXPECT_NE(prompt.find("Body of m001.\n\n---\n"), std::string::npos);
    EXPECT_TRUE(prompt.ends_with("Fresh news.")) << prompt;
}

TEST_F(SummarizeEngineTest, AFailingBatchKeepsEarlierBatchesAndThrows) {
    storeMessages("A", 1, 250);

    const auto error = thrownBy<SummarizeEngineError>([&] { run(answerCommand("SUMMARY_FAIL_RUN=3")); });

    ASSERT_TRUE(error);
    EXPECT_EQ(*error, SummarizeEngineError::runnerFailed(3));
    EXPECT_EQ(summaries.fetchAll("A").size(), 200u);
    EXPECT_EQ(engine.missingSummaryCount(folder), 50);
}

TEST_F(SummarizeEngineTest, CancellationEndsTheRunWithoutAnError) {
    storeMessages("A", 1, 250);

    std::stop_source before;
    before.request_stop();
    EXPECT_EQ(run(answerCommand(), 100, 10, {}, before.get_token()), (SummarizeRunResult{0, 0, {}, true}));
    EXPECT_FALSE(std::filesystem::exists(directory / "runs.log"));

    std::stop_source betweenBatches;
    const auto afterFirst = run(
        answerCommand(), 100, 10, [&](const SummarizeProgress&) { betweenBatches.request_stop(); },
        betweenBatches.get_token());
    EXPECT_EQ(afterFirst, (SummarizeRunResult{100, 1, {}, true}));

    std::stop_source whileFetching;
    mailbox->beforeFetch([&](const std::string& messageId) {
        if (messageId == id(150)) {
            whileFetching.request_stop();
        }
    });
    EXPECT_EQ(run(answerCommand(), 100, 10, {}, whileFetching.get_token()),
              (SummarizeRunResult{0, 0, {}, true}));
    EXPECT_EQ(summaries.fetchAll("A").size(), 100u);
    EXPECT_EQ(runs().size(), 1u);

    std::stop_source whileRunning;
    mailbox->beforeFetch({});
    std::jthread canceller([&] {
        testing::awaitFile(directory / "started");
        whileRunning.request_stop();
    });
    const auto result = run("touch " + shellQuoted((directory / "started").string()) + "; sleep 30", 100, 10,
                            {}, whileRunning.get_token());
    EXPECT_EQ(result, (SummarizeRunResult{0, 0, {}, true}));
}

// Answers that break the contract fail the batch and store nothing of it.
TEST_F(SummarizeEngineTest, AnswersOutsideTheContractStoreNothing) {
    storeMessages("A", 1, 2);
    using Kind = SummarizeOutputError::Kind;
    const std::vector<std::pair<std::string, Kind>> cases{
        {"true", Kind::noJSONArray},
        {"head -c 3000000 /dev/zero | tr '\\0' x", Kind::noJSONArray},
        {"printf '\\377\\376 [oops'", Kind::noJSONArray},
        {"echo 'Sure: [not json]'", Kind::malformedJSON},
        {"echo '[{\"message_id\": 7, \"summary\": \"x\"}]'", Kind::malformedJSON},
        {"echo '{\"message_id\": \"m001\"} [\"m001\"]'", Kind::malformedJSON},
        {"echo '[{\"message_id\": \"m001\", \"summary\": \"a\"}, {\"message_id\": \"zzz\", \"summary\": "
         "\"b\"}]'",
         Kind::unknownMessageId},
        {"echo '[{\"message_id\": \"m001\", \"summary\": \"a\"}, {\"message_id\": \"m001\", \"summary\": "
         "\"b\"}]'",
         Kind::duplicateMessageId},
    };
    for (const auto& [command, kind] : cases) {
        SCOPED_TRACE(command);
        const auto error = thrownBy<SummarizeOutputError>([&] { run(command); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), kind);
    }
    EXPECT_TRUE(summaries.fetchAll("A").empty());
}

} // namespace
} // namespace corvane
