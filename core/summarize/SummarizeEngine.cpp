#include "core/summarize/SummarizeEngine.h"

#include "core/base/CancellationError.h"
#include "core/platform/Sha256Hex.h"
#include "core/render/MessageMarkdownRenderer.h"
#include "core/storage/MessageRepository.h"
#include "core/storage/SummaryRepository.h"
#include "core/summarize/SummarizeBatcher.h"
#include "core/summarize/SummarizeOutputParser.h"
#include "core/text/UnicodeText.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace corvane {

namespace {

// One account's messages oldest first and the ids it has summaries for.
struct AccountSelection {
    std::string accountId;
    std::vector<MessageRecord> messages;
    std::unordered_set<std::string> summarizedIds;

    std::unordered_map<std::string, std::size_t> positionById;

    const MessageRecord& message(const std::string& id) const { return messages[positionById.at(id)]; }
};

std::vector<AccountSelection> select(DatabasePool& pool, const MappingRecord& mapping) {
    return pool.read([&](DatabaseConnection& db) {
        const std::vector<MessageRecord> newestFirst = MessageRepository::matchingMessages(db, mapping);
        std::vector<AccountSelection> accounts;
        for (const auto& accountId : mapping.accountIds()) {
            AccountSelection account{accountId, {}, {}, {}};
            for (auto message = newestFirst.rbegin(); message != newestFirst.rend(); ++message) {
                if (message->accountId == accountId) {
                    account.positionById.emplace(message->messageId, account.messages.size());
                    account.messages.push_back(*message);
                }
            }
            for (const auto& [id, summary] : SummaryRepository::fetchAll(db, accountId)) {
                account.summarizedIds.insert(id);
            }
            accounts.push_back(std::move(account));
        }
        return accounts;
    });
}

struct PlannedBatch {
    const AccountSelection* account;
    SummarizeBatch batch;
};

std::string omittedWarning(std::vector<std::string> omitted) {
    std::sort(omitted.begin(), omitted.end());
    std::string joined;
    for (const auto& id : omitted) {
        joined += (joined.empty() ? "" : ", ") + id;
    }
    return "Runner omitted " + std::to_string(omitted.size()) + " message(s): " + joined +
           ". They remain unsummarised and will be retried on the next run.";
}

} // namespace

SummarizeEngine::SummarizeEngine(std::shared_ptr<DatabasePool> dbPool, std::shared_ptr<GmailService> gmail,
                                 std::shared_ptr<const SummarizeRunner> runner, Clock& clock)
    : dbPool(std::move(dbPool)), gmail(std::move(gmail)), runner(std::move(runner)), clock_(clock) {}

std::string SummarizeEngine::messageBlock(const GmailFullMessage& message, const MessageRecord& metadata) {
    std::string text = MessageMarkdownRenderer::render(
        message, metadata, std::nullopt, MessageMarkdownRenderer::AttachmentsRenderMode::metadataOnly(),
        AttachmentFilter{"", false}, false, false, true);
    const std::size_t marker = text.find(MessageMarkdownRenderer::quotedHistoryMarker);
    if (marker != std::string::npos) {
        text.resize(marker);
    }
    return unicode::trimWhitespaceAndNewlines(text);
}

std::string SummarizeEngine::batchPrompt(std::string_view presetPrompt,
                                         const std::vector<std::string>& blocks) {
    std::string prompt =
        unicode::trimWhitespaceAndNewlines(presetPrompt) + "\n\n" + std::string(outputContract) + "\n\n";
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        prompt += (i == 0 ? "" : "\n\n") + blocks[i];
    }
    return prompt;
}

namespace {

// The text cut to at most `bytes`, at a character boundary, with the note after it.
std::string shortened(const std::string& block, std::size_t bytes) {
    const std::string note = "\n\n" + std::string(SummarizeEngine::shortenedNote);
    std::size_t keep = bytes > note.size() ? bytes - note.size() : 0;
    keep = std::min(keep, block.size());
    while (keep > 0 && keep < block.size() && (static_cast<unsigned char>(block[keep]) & 0xC0) == 0x80)
        --keep;
    return unicode::trimWhitespaceAndNewlines(block.substr(0, keep)) + note;
}

} // namespace

std::vector<SummarizeEngine::PromptPart> SummarizeEngine::fittingParts(std::string_view presetPrompt,
                                                                       const SummarizeBatch& batch,
                                                                       const std::vector<std::string>& blocks,
                                                                       std::size_t maximumBytes) {
    const std::size_t head = batchPrompt(presetPrompt, {}).size();
    const std::size_t room = maximumBytes > head ? maximumBytes - head : 0;
    const auto size = [](const std::vector<std::string>& parts) {
        std::size_t bytes = 0;
        for (const auto& part : parts)
            bytes += (bytes == 0 ? 0 : 2) + part.size();
        return bytes;
    };
    if (size(blocks) <= room)
        return {{blocks, batch.contextIds, batch.targetIds}};

    std::vector<PromptPart> parts;
    PromptPart part;
    std::size_t bytes = 0;
    for (std::size_t i = batch.contextIds.size(); i < blocks.size(); ++i) {
        std::string block = blocks[i];
        if (block.size() > room)
            block = shortened(block, room);
        const std::size_t added = (part.blocks.empty() ? 0 : 2) + block.size();
        if (!part.blocks.empty() && bytes + added > room) {
            parts.push_back(std::move(part));
            part = {};
            bytes = 0;
        }
        bytes += (part.blocks.empty() ? 0 : 2) + block.size();
        part.blocks.push_back(std::move(block));
        part.targetIds.push_back(batch.targetIds[i - batch.contextIds.size()]);
    }
    if (!part.blocks.empty())
        parts.push_back(std::move(part));
    return parts;
}

std::int64_t SummarizeEngine::missingSummaryCount(const MappingRecord& mapping) const {
    std::int64_t missing = 0;
    for (const auto& account : select(*dbPool, mapping)) {
        missing +=
            std::count_if(account.messages.begin(), account.messages.end(), [&](const MessageRecord& m) {
                return !account.summarizedIds.contains(m.messageId);
            });
    }
    return missing;
}

SummarizeRunResult SummarizeEngine::summarize(const MappingRecord& mapping, const std::string& presetId,
                                              const std::string& prompt,
                                              const std::string& runnerCommandTemplate,
                                              std::int64_t batchSize, std::int64_t overlap,
                                              const ProgressCallback& progress, std::stop_token stop) const {
    const std::vector<AccountSelection> accounts = select(*dbPool, mapping);
    std::vector<PlannedBatch> plan;
    for (const auto& account : accounts) {
        std::vector<std::string> ids;
        for (const auto& message : account.messages) {
            ids.push_back(message.messageId);
        }
        for (auto& batch : SummarizeBatcher::plan(ids, account.summarizedIds, batchSize, overlap)) {
            plan.push_back({&account, std::move(batch)});
        }
    }

    SummarizeRunResult result;
    const auto cancelled = [&result] {
        result.cancelled = true;
        return result;
    };
    auto total = static_cast<std::int64_t>(plan.size());
    for (const auto& [account, batch] : plan) {
        if (stop.stop_requested()) {
            return cancelled();
        }
        std::vector<std::string> blocks;
        for (const auto* ids : {&batch.contextIds, &batch.targetIds}) {
            for (const auto& id : *ids) {
                try {
                    blocks.push_back(
                        messageBlock(gmail->fullMessage(account->accountId, id, stop), account->message(id)));
                } catch (const CancellationError&) {
                    return cancelled();
                } catch (...) {
                    if (stop.stop_requested()) {
                        return cancelled();
                    }
                    throw;
                }
            }
        }
        // A prompt longer than a command can be given is cut into several runs.
        const std::vector<PromptPart> parts =
            fittingParts(prompt, batch, blocks, maximumPromptBytesFor(runnerCommandTemplate));
        total += static_cast<std::int64_t>(parts.size()) - 1;
        for (const PromptPart& part : parts) {
            if (stop.stop_requested()) {
                return cancelled();
            }
            std::set<std::string> allowedIds(part.contextIds.begin(), part.contextIds.end());
            allowedIds.insert(part.targetIds.begin(), part.targetIds.end());
            const std::string batchText = batchPrompt(prompt, part.blocks);
            const std::string promptHash = sha256Hex(batchText);

            std::string output;
            try {
                output = runner->run(
                    SummarizeRunRequest{presetId, runnerCommandTemplate, batchText, defaultRunnerTimeout},
                    stop);
            } catch (const CancellationError&) {
                return cancelled();
            } catch (const SummarizeEngineError&) {
                if (stop.stop_requested()) {
                    return cancelled();
                }
                throw;
            }

            const std::vector<SummarizeOutputLine> lines = SummarizeOutputParser::parse(output, allowedIds);
            const std::set<std::string> targets(part.targetIds.begin(), part.targetIds.end());
            const auto writtenAt = clock_.now();
            std::vector<SummaryRecord> summaries;
            std::set<std::string> answered;
            for (const auto& line : lines) {
                if (targets.contains(line.messageId)) {
                    answered.insert(line.messageId);
                    summaries.push_back({account->accountId, line.messageId, line.summary, writtenAt,
                                         promptHash, std::nullopt});
                }
            }
            std::vector<std::string> omitted;
            for (const auto& id : targets) {
                if (!answered.contains(id)) {
                    omitted.push_back(id);
                }
            }
            if (!omitted.empty()) {
                result.warnings.push_back(omittedWarning(std::move(omitted)));
            }

            SummaryRepository(dbPool).upsertAll(summaries);
            result.messagesSummarised += static_cast<std::int64_t>(summaries.size());
            ++result.batchesRun;
            if (progress) {
                progress({result.batchesRun, total, result.messagesSummarised});
            }
        }
    }
    return result;
}

} // namespace corvane
