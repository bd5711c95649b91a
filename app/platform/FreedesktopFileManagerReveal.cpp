/*
 * Asks the file manager over D-Bus to show a folder selected, and falls back to opening its
 * parent. The call is asynchronous: reveal returns without waiting, and the fallback runs later,
 * from the watcher's finished signal, if the reply is an error. Without a connected bus the
 * fallback runs directly, before reveal returns.
 */
#include "app/platform/FreedesktopFileManagerReveal.h"

#include "core/notify/AppLog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>
#include <QUuid>

namespace corvane {

FreedesktopFileManagerReveal::FreedesktopFileManagerReveal(QDBusConnection bus, OpenFolder openFolder)
    : bus_(std::move(bus)), openFolder_(std::move(openFolder)) {}

void FreedesktopFileManagerReveal::openInFolderViewer(const QString& localFolder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(localFolder));
}

void FreedesktopFileManagerReveal::reveal(const std::filesystem::path& folder) {
    const QString path = QString::fromStdString(folder.string());
    const QString parent = QString::fromStdString(folder.parent_path().string());
    if (!bus_.isConnected()) {
        openFolder_(parent);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, service, "ShowItems");
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)}
         << QUuid::createUuid().toString(QUuid::WithoutBraces);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [watcher, parent, openFolder = openFolder_] {
                         watcher->deleteLater();
                         const QDBusPendingReply<> reply = *watcher;
                         if (reply.isError()) {
                             AppLog::write(LogMessage::of("reveal: no file manager answered (",
                                                          reply.error().name().toStdString(),
                                                          "); opening the parent folder"));
                             openFolder(parent);
                         }
                     });
}

} // namespace corvane
