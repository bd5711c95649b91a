#pragma once

#include "app/platform/DesktopOpener.h"

namespace corvane {

// The freedesktop way: the URL handler for links and files, the file manager's D-Bus
// interface for showing a file (its folder opened when no file manager answers).
class XdgDesktopOpener final : public DesktopOpener {
public:
    void openUrl(const QUrl& url) override;
    void openFile(const QString& path) override;
    void revealFile(const QString& path) override;
};

} // namespace corvane
