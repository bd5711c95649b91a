/*
 * Each call appends its argument to the list for its kind and opens nothing, so a test can check
 * what was requested, in which order and how often.
 */
#pragma once

#include "app/platform/DesktopOpener.h"

#include <QList>
#include <QStringList>

namespace corvane {

// Records what would have been opened or shown.
class FakeDesktopOpener final : public DesktopOpener {
public:
    void openUrl(const QUrl& url) override { openedUrls.append(url); }
    void openFile(const QString& path) override { openedFiles.append(path); }
    void revealFile(const QString& path) override { revealedFiles.append(path); }

    QList<QUrl> openedUrls;
    QStringList openedFiles;
    QStringList revealedFiles;
};

} // namespace corvane
