#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <optional>

namespace corvane {

class DesktopOpener;

// What following a link in a message page does. Web and mail links open outside Corvane; a
// link into the Smart Folder reaches only this message's own listed attachments; anything else
// (other files of the folder, javascript:, data:, file: and other schemes) does nothing.
struct MessageLinkAction {
    enum class Kind { ignore, openOutside, openAttachment };

    Kind kind = Kind::ignore;
    // For openAttachment: the attachment's path inside the output folder.
    QString relativePath;
};

// `attachmentPaths` are this message's listed attachments, relative to the output folder.
MessageLinkAction messageLinkAction(const QUrl& url, const QStringList& attachmentPaths = {});

// Files that run or render active content when opened (pages, scripts, launchers, programs):
// shown in the file manager instead of opened.
bool opensAsProgramOrPage(const std::filesystem::path& file);

// Opens an attachment inside the folder, or shows it when opening it could run something.
// Nothing when the path leads outside the folder.
void openAttachment(DesktopOpener& opener, const std::filesystem::path& folder, const QString& relativePath);

} // namespace corvane
