/*
 * Filters addresses with isWebAddress and queues the accepted ones for the GUI thread; true means
 * queued, not that a browser opened.
 */
#include "app/platform/DesktopUrlOpener.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>

namespace corvane {

bool DesktopUrlOpener::open(const QUrl& url) {
    if (!isWebAddress(url)) {
        return false;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [url] { QDesktopServices::openUrl(url); }, Qt::QueuedConnection);
    return true;
}

} // namespace corvane
