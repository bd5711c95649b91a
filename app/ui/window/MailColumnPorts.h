#pragma once

#include <filesystem>
#include <functional>
#include <memory>

class QWidget;

namespace corvane {

class ConversationWindowOpener;
class FileManager;
class QuickLookPanel;

// The desktop services a main window's mail columns use; each may be absent (tests, a build
// without conversation windows), and the commands that need it then do nothing.
struct MailColumnPorts {
    ConversationWindowOpener* conversations = nullptr;
    FileManager* fileManager = nullptr;
    // The quick preview of one Smart Folder's message files, anchored to its mail column.
    std::function<std::unique_ptr<QuickLookPanel>(QWidget* anchor, const std::filesystem::path& outputFolder)>
        makeQuickLook;
};

} // namespace corvane
