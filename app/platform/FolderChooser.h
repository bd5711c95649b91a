#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>

namespace corvane {

// What an open panel offers and says.
struct OpenPanel {
    bool canChooseFiles = false;
    bool canChooseDirectories = true;
    bool canCreateDirectories = false;
    std::optional<std::filesystem::path> directory;
    // The confirm button's text.
    QString prompt;
    QString message;
    // File-name filters such as "JSON files (*.json)"; files only.
    QStringList nameFilters;
};

// Stands in for the system's non-modal open panel.
class FolderChooser {
public:
    using Completion = std::function<void(std::optional<std::filesystem::path> chosen)>;

    virtual ~FolderChooser() = default;

    // Shows the panel without blocking and returns at once; `done` runs once on the GUI thread
    // with the chosen path, or nothing when the user cancelled.
    virtual void begin(const OpenPanel& panel, Completion done) = 0;
};

} // namespace corvane
