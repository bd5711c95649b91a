/*
 * Picks the folder a previewed file is read against, then leaves showing and releasing to the file
 * preview it owns.
 */
#include "app/ui/conversation/MessageFilePreviewPanel.h"

#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/MessageFilePreview.h"

namespace corvane {

MessageFilePreviewPanel::MessageFilePreviewPanel(MessageWebProfile& web, QWidget* anchor,
                                                 std::filesystem::path outputFolder)
    : preview_(std::make_unique<MessageFilePreview>(web, anchor)),
      outputFolder_(std::move(outputFolder).lexically_normal()) {}

MessageFilePreviewPanel::~MessageFilePreviewPanel() = default;

void MessageFilePreviewPanel::toggle(const std::filesystem::path& file, std::function<void()> release) {
    const std::filesystem::path normal = file.lexically_normal();
    const std::filesystem::path relative = normal.lexically_relative(outputFolder_);
    // With /out as output folder, /out/a/b.md gives a/b.md and is inside; /other/c.md gives
    // ../other/c.md, so /other is used.
    const bool inside = !outputFolder_.empty() && !relative.empty() && *relative.begin() != "..";
    // The preview releases exactly once; a caller with nothing to release passes none.
    preview_->toggle(normal, inside ? outputFolder_ : normal.parent_path(),
                     release ? std::move(release) : std::function<void()>([] {}));
}

} // namespace corvane
