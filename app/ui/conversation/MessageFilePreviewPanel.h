#pragma once

#include "app/platform/QuickLookPanel.h"

#include <filesystem>
#include <memory>

class QWidget;

namespace corvane {

class MessageFilePreview;
class MessageWebProfile;

// The mail column's quick preview of message files, drawn by the conversation window's file
// preview. Files are read relative to the Smart Folder's output folder, so their attachments
// and images resolve; a file outside it is read from its own folder.
class MessageFilePreviewPanel final : public QuickLookPanel {
public:
    MessageFilePreviewPanel(MessageWebProfile& web, QWidget* anchor, std::filesystem::path outputFolder);
    ~MessageFilePreviewPanel() override;

    void toggle(const std::filesystem::path& file, std::function<void()> release) override;

    MessageFilePreview& preview() { return *preview_; }

private:
    std::unique_ptr<MessageFilePreview> preview_;
    std::filesystem::path outputFolder_;
};

} // namespace corvane
