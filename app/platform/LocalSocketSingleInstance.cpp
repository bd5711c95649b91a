#include "app/platform/LocalSocketSingleInstance.h"

#include "core/notify/AppLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

namespace corvane {

LocalSocketSingleInstance::LocalSocketSingleInstance(const std::filesystem::path& storageRoot,
                                                     std::chrono::milliseconds answerTimeout, QObject* parent)
    : SingleInstance(parent), socketPath_(socketPath(storageRoot)), answerTimeout_(answerTimeout) {}

LocalSocketSingleInstance::~LocalSocketSingleInstance() = default;

QString LocalSocketSingleInstance::socketPath(const std::filesystem::path& storageRoot) {
    const QByteArray root = QByteArray::fromStdString(storageRoot.lexically_normal().string());
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(root, QCryptographicHash::Sha256).toHex().left(16));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = runtime.startsWith('/') && QDir(runtime).exists() ? runtime : QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("corvane-%1-%2.socket").arg(getuid()).arg(digest));
}

LocalSocketSingleInstance::Claim LocalSocketSingleInstance::claim() {
    // Two launches at once must not both find no answer and replace each other's socket.
    QLockFile claiming(socketPath_ + ".lock");
    if (!claiming.tryLock(static_cast<int>(answerTimeout_.count()) * 2)) {
        failure_ = QStringLiteral("Another Corvane is starting on the same storage and holds %1; try again.")
                       .arg(socketPath_ + ".lock");
        return Claim::failed;
    }
    switch (askRunningInstance()) {
    case Handover::answered:
        return Claim::handedOver;
    case Handover::silent:
        failure_ =
            QStringLiteral("Corvane is already running on this storage but did not answer at %1. Quit it "
                           "(or end its process) and start Corvane again.")
                .arg(socketPath_);
        return Claim::failed;
    case Handover::nobodyListening:
        break;
    }
    return listen() ? Claim::primary : Claim::failed;
}

LocalSocketSingleInstance::Handover LocalSocketSingleInstance::askRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    if (!socket.waitForConnected(static_cast<int>(answerTimeout_.count()))) {
        return Handover::nobodyListening;
    }
    socket.write(activateCommand);
    if (!socket.waitForBytesWritten(static_cast<int>(answerTimeout_.count()))) {
        return Handover::silent;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(static_cast<int>(answerTimeout_.count()))) {
            return Handover::silent;
        }
    }
    return socket.readLine() == acknowledgement ? Handover::answered : Handover::silent;
}

bool LocalSocketSingleInstance::listen() {
    // Nobody answered on the socket (claim() asked first), so a crashed run left it behind.
    if (QFileInfo::exists(socketPath_)) {
        AppLog::write(LogMessage::of("launch: replacing a stale socket at ", socketPath_.toStdString()));
        QLocalServer::removeServer(socketPath_);
    }
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        failure_ =
            QStringLiteral("Corvane could not listen at %1: %2").arg(socketPath_, server_->errorString());
        return false;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* connection = server_->nextPendingConnection()) {
            answer(connection);
        }
    });
    return true;
}

void LocalSocketSingleInstance::answer(QLocalSocket* connection) {
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);
    connect(connection, &QLocalSocket::readyRead, this, [this, connection] {
        if (!connection->canReadLine()) {
            // Anything but a short command line is not a Corvane launch.
            if (connection->bytesAvailable() > 64) {
                connection->abort();
            }
            return;
        }
        if (connection->readLine() == activateCommand) {
            connection->write(acknowledgement);
            connection->flush();
            Q_EMIT activationRequested();
        }
        connection->disconnectFromServer();
    });
}

} // namespace corvane
