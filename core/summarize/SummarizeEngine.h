#pragma once

#include "core/gmail/GmailService.h"
#include "core/model/Records.h"
#include "core/platform/Clock.h"
#include "core/storage/DatabasePool.h"
#include "core/summarize/SummarizeBatcher.h"
#include "core/summarize/SummarizeRunner.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct SummarizeProgress {
    std::int64_t batchesDone = 0;
    std::int64_t batchesTotal = 0;
    std::int64_t messagesSummarised = 0;

    bool operator==(const SummarizeProgress&) const = default;
};

struct SummarizeRunResult {
    std::int64_t messagesSummarised = 0;
    // Batches whose answer was stored.
    std::int64_t batchesRun = 0;
    // One per batch whose answer left targets out.
    std::vector<std::string> warnings;
    bool cancelled = false;

    bool operator==(const SummarizeRunResult&) const = default;
};

// Gives each email of a Smart Folder without a stored summary a one-line summary from the
// preset's command: batch by batch, each batch's answer stored in one transaction, so a run
// that ends early keeps what it finished. Keeps no state between calls.
class SummarizeEngine {
public:
    static constexpr std::int64_t defaultBatchSize = 100;
    static constexpr std::int64_t defaultOverlap = 10;
    static constexpr std::chrono::duration<double> defaultRunnerTimeout{600.0};
    static constexpr std::string_view defaultRunnerCommand =
        R"cmd(claude -p --model claude-sonnet-5 "$(cat {promptFile})")cmd";
    static constexpr std::string_view defaultPrompt =
        "Summarise each of the following emails in one line. Describe only the new content each email adds "
        "— not what its quoted history already said.";
    static constexpr std::string_view outputContract =
        R"json(Return a strict JSON array and nothing else: [{"message_id": "...", "summary": "..."}] with exactly one entry per email.)json";

    using ProgressCallback = std::function<void(const SummarizeProgress&)>;

    SummarizeEngine(std::shared_ptr<DatabasePool> dbPool, std::shared_ptr<GmailService> gmail,
                    std::shared_ptr<const SummarizeRunner> runner, Clock& clock = SystemClock::shared());

    // Throws database, Gmail, runner (SummarizeEngineError) and answer (SummarizeOutputError)
    // errors; a stop request ends the run between batches, while a command runs or while mail
    // is fetched, with `cancelled` set.
    SummarizeRunResult summarize(const MappingRecord& mapping, const std::string& presetId,
                                 const std::string& prompt, const std::string& runnerCommandTemplate,
                                 std::int64_t batchSize, std::int64_t overlap,
                                 const ProgressCallback& progress = {}, std::stop_token stop = {}) const;

    // The Smart Folder's emails without a stored summary, counted as summarize selects them.
    std::int64_t missingSummaryCount(const MappingRecord& mapping) const;

    // The prompt of one batch: the preset prompt, the answer contract and the message blocks.
    static std::string batchPrompt(std::string_view presetPrompt, const std::vector<std::string>& blocks);
    // A message as the command sees it: its Markdown file up to any quoted history.
    static std::string messageBlock(const GmailFullMessage& message, const MessageRecord& metadata);

    // One command run: its message blocks and the targets among them.
    struct PromptPart {
        std::vector<std::string> blocks;
        std::vector<std::string> contextIds;
        std::vector<std::string> targetIds;

        bool operator==(const PromptPart&) const = default;
    };
    // A batch's blocks (context first, then targets, `ids` in the same order) cut into runs whose
    // prompts stay within `maximumPromptBytes`: the context is left out first, then the targets
    // are spread over several runs, and a message too long for a run of its own is shortened
    // with a note.
    static std::vector<PromptPart> fittingParts(std::string_view presetPrompt, const SummarizeBatch& batch,
                                                const std::vector<std::string>& blocks,
                                                std::size_t maximumBytes = maximumPromptBytes);
    static constexpr std::string_view shortenedNote =
        "[Corvane shortened this email: it is longer than a summariser prompt can be.]";

    std::shared_ptr<DatabasePool> dbPool;
    std::shared_ptr<GmailService> gmail;
    std::shared_ptr<const SummarizeRunner> runner;

private:
    Clock& clock_;
};

} // namespace corvane
