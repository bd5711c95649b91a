#pragma once

#include "core/model/Records.h"
#include "core/storage/SelectionCache.h"
#include "core/tree/TreeSyncPlan.h"
#include "core/tree/TreeSyncWriter.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The per-conversation and per-message work of a tree write; used by TreeSyncWriter only.
namespace corvane::TreeMessageJob {

struct MessageResult {
    // The job's own stem; the plan outlives the results.
    std::string_view stem;
    std::optional<MessageOutcome> outcome;
    std::optional<std::string> errorDescription;
};

// What every thread job of one write reads; shared, never changed while the jobs run.
struct Context {
    const TreeSyncWriter& writer;
    const MappingRecord& mapping;
    const std::filesystem::path& outputRoot;
    // The Smart Folder's messages with their summaries and draft marks.
    const SmartFolderSelection& selection;
    const std::unordered_map<std::string, std::vector<TreeAttachmentRefRecord>>& refsByThread;
    const TreeManifest& manifest;
    std::chrono::system_clock::time_point now;
    // Attachment names are compared case-folded on volumes that fold case.
    bool foldsCase = false;
    std::stop_token stop;
};

// Results of the thread's messages in job order, ending early once the write is stopped; never throws.
std::vector<MessageResult> syncThread(const std::vector<TreeSyncPlan::MessageJob>& jobs,
                                      const std::string& threadId, const Context& context);

// The text whose digest decides whether a message file must be rendered again.
std::string inputsText(const MappingRecord& mapping, const MessageRecord& message, const std::string& stem,
                       bool isDraft, bool isScheduled, const SummaryRecord* summary);

} // namespace corvane::TreeMessageJob
