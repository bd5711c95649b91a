#pragma once

#include <QString>
#include <QUrl>

namespace corvane {

// Stands in for the desktop's URL handler and file manager: opens web and mail links and files
// in the user's default applications, and shows a file selected in the file manager.
class DesktopOpener {
public:
    virtual ~DesktopOpener() = default;

    virtual void openUrl(const QUrl& url) = 0;
    virtual void openFile(const QString& path) = 0;
    virtual void revealFile(const QString& path) = 0;
};

} // namespace corvane
