#pragma once

#include "core/model/Records.h"
#include "core/storage/DatabasePool.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace corvane::testing {

// Stores an active Smart Folder named `name` over a label of its own of ada@example.com,
// writing Markdown into `outputFolder`, and returns its row.
MappingRecord storeSmartFolder(const std::shared_ptr<DatabasePool>& pool, const std::string& name,
                               const std::optional<std::filesystem::path>& outputFolder);

} // namespace corvane::testing
