#pragma once

#include "app/platform/FolderChooser.h"
#include "core/model/Records.h"

#include <QCoroTask>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct UserActionsState;

// The open panels and alerts of the folder actions, over the state's folder chooser and alerts.
namespace FolderPanels {

// Shows the panel without blocking the application and gives the chosen path, or nothing when
// cancelled (or when no chooser exists). A panel slower than 0.25 s from `since` is logged.
QCoro::Task<std::optional<std::filesystem::path>>
choose(UserActionsState state, OpenPanel panel,
       std::optional<std::chrono::system_clock::time_point> since = std::nullopt);

// True when the Smart Folder may move into the folder: the same folder, or a move and (for a
// folder with files) its use confirmed. A clash with another Smart Folder is reported.
QCoro::Task<bool> confirmRelocation(UserActionsState state, MappingRecord mapping,
                                    std::filesystem::path folder);

// Asks whether the Smart Folder may write into `folder` from now on, saying that the files it
// wrote so far stay where they are; true without asking when `folder` is its current folder.
QCoro::Task<bool> confirmMove(UserActionsState state, MappingRecord mapping, std::filesystem::path folder);

// True when the folder is empty (hidden names aside) or the user chose "Use Anyway".
// The alert names the files the Smart Folder writes in `format` ("Markdown files", "HTML files").
bool confirmUseOfNonEmptyFolder(const UserActionsState& state, const std::filesystem::path& folder,
                                MessageFormat format,
                                const std::optional<std::vector<std::string>>& existingItems = std::nullopt);

} // namespace FolderPanels

} // namespace corvane
