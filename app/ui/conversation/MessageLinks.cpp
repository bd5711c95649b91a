/*
 * Decides what a clicked link may do and how an attachment is opened. A link is first sorted by
 * scheme into ignore, outside or attachment, and an attachment's path is then resolved in the
 * folder and either opened or revealed, depending on its extension and executable bit.
 */
#include "app/ui/conversation/MessageLinks.h"

#include "app/platform/DesktopOpener.h"
#include "app/ui/conversation/page/MessageFilePaths.h"
#include "app/ui/conversation/page/MessagePage.h"

#include <QFileInfo>

#include <array>
#include <string_view>

namespace corvane {

MessageLinkAction messageLinkAction(const QUrl& url, const QStringList& attachmentPaths) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(messagePageScheme.data()) &&
        url.host() == QLatin1String(messagePageHost.data())) {
        // Decoded so that %20 matches a space in the listed path; with its leading slash removed,
        // /2024/a%20b.pdf becomes 2024/a b.pdf. The match is exact, including case.
        QString path = url.path(QUrl::FullyDecoded);
        while (path.startsWith('/')) {
            path.remove(0, 1);
        }
        if (!path.isEmpty() && attachmentPaths.contains(path)) {
            return {MessageLinkAction::Kind::openAttachment, path};
        }
        return {};
    }
    if (scheme == "http" || scheme == "https" || scheme == "mailto") {
        return {MessageLinkAction::Kind::openOutside, {}};
    }
    return {};
}

bool opensAsProgramOrPage(const std::filesystem::path& file) {
    static constexpr std::array<std::string_view, 40> risky{
        "html", "htm", "xhtml",    "shtml", "mht",  "mhtml",   "svg", "svgz", "xml",  "xsl",
        "js",   "mjs", "jse",      "sh",    "bash", "zsh",     "csh", "ksh",  "fish", "py",
        "pl",   "rb",  "php",      "lua",   "tcl",  "desktop", "exe", "bat",  "cmd",  "com",
        "msi",  "jar", "appimage", "run",   "bin",  "eml",     "url", "ps1",  "vbs",  "elf"};
    // Just the last extension counts, without its dot and in lower case: notes.txt.SH is compared
    // as sh.
    std::string extension = file.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (std::string_view known : risky) {
        if (extension == known) {
            return true;
        }
    }
    // Catches programs whose extension is absent or not listed. Directories are excepted because
    // their executable bit means they can be entered.
    const QFileInfo info(QString::fromStdString(file.string()));
    return info.isExecutable() && !info.isDir();
}

void openAttachment(DesktopOpener& opener, const std::filesystem::path& folder, const QString& relativePath) {
    // Resolved first, so the check and the opener both work on the same full path.
    const std::optional<std::filesystem::path> file = messageFileURL(relativePath.toStdString(), folder);
    if (!file) {
        return;
    }
    const QString path = QString::fromStdString(file->string());
    if (opensAsProgramOrPage(*file)) {
        opener.revealFile(path);
    } else {
        opener.openFile(path);
    }
}

} // namespace corvane
