#pragma once

#include "app/platform/FileManagerReveal.h"

#include <QDBusConnection>
#include <QString>

#include <functional>

namespace corvane {

// The file manager's org.freedesktop.FileManager1.ShowItems over the session bus; when no file
// manager answers, the folder's parent is opened as a folder instead.
class FreedesktopFileManagerReveal final : public FileManagerReveal {
public:
    // Opens a folder's address in the desktop's folder viewer.
    using OpenFolder = std::function<void(const QString& localFolder)>;

    explicit FreedesktopFileManagerReveal(QDBusConnection bus = QDBusConnection::sessionBus(),
                                          OpenFolder openFolder = openInFolderViewer);

    void reveal(const std::filesystem::path& folder) override;

    static void openInFolderViewer(const QString& localFolder);

    static constexpr const char* service = "org.freedesktop.FileManager1";
    static constexpr const char* objectPath = "/org/freedesktop/FileManager1";

private:
    QDBusConnection bus_;
    OpenFolder openFolder_;
};

} // namespace corvane
