#include "app/platform/LocalSocketSingleInstance.h"

#include "core/notify/AppLog.h"
#include "core/storage/AppPresenceLock.h"
#include "core/storage/StoragePaths.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

#include <sys/statvfs.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane {

namespace {

constexpr char abstractPrefix = '@';

bool isAbstract(const QString& path) {
    return path.startsWith(QLatin1Char(abstractPrefix));
}

QString serverName(const QString& path) {
    return isAbstract(path) ? path.mid(1) : path;
}

// What the user can do about a storage root that can't be written, from the disk holding it
// (or, for a root still to be made, its nearest existing parent).
QString whatToDo(std::filesystem::path folder) {
    struct statvfs disk{};
    while (::statvfs(folder.c_str(), &disk) != 0 && folder.has_relative_path()) {
        folder = folder.parent_path();
    }
    const QString elsewhere = QStringLiteral("or set CORVANE_HOME to a folder Corvane can write to");
    if (disk.f_flag & ST_RDONLY) {
        return QStringLiteral("Its disk is mounted read-only: mount it with write access, %1, then start "
                              "Corvane again.")
            .arg(elsewhere);
    }
    if (disk.f_blocks > 0 && (disk.f_bavail == 0 || (disk.f_files > 0 && disk.f_favail == 0))) {
        return QStringLiteral("Its disk is full: free some space on it, %1, then start Corvane again.")
            .arg(elsewhere);
    }
    return QStringLiteral("Check that you may write to it (its owner and permissions), %1, then start "
                          "Corvane again.")
        .arg(elsewhere);
}

} // namespace

LocalSocketSingleInstance::LocalSocketSingleInstance(const std::filesystem::path& storageRoot,
                                                     std::chrono::milliseconds answerTimeout,
                                                     PresenceLock presence, QObject* parent)
    : SingleInstance(parent), root_(storageRoot), socketPath_(socketPath(storageRoot)),
      answerTimeout_(answerTimeout), presence_(presence ? std::move(presence) : processPresenceLock()) {}

LocalSocketSingleInstance::~LocalSocketSingleInstance() = default;

std::filesystem::path LocalSocketSingleInstance::canonicalRoot(const std::filesystem::path& storageRoot) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(storageRoot, error);
    if (error) {
        absolute = storageRoot;
    }
    auto canonical = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : canonical;
}

QString LocalSocketSingleInstance::socketPath(const std::filesystem::path& storageRoot) {
    const auto root = canonicalRoot(storageRoot);
    const std::string inRoot = (root / "locks" / "app.socket").string();
    if (inRoot.size() < sizeof(sockaddr_un::sun_path)) {
        return QString::fromStdString(inRoot);
    }
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(root.string()), QCryptographicHash::Sha256)
            .toHex()
            .left(32);
    return QStringLiteral("%1corvane-%2-%3").arg(QLatin1Char(abstractPrefix)).arg(getuid()).arg(digest);
}

LocalSocketSingleInstance::PresenceLock LocalSocketSingleInstance::processPresenceLock() {
    return [](const std::filesystem::path& root, QString& failure) {
        if (AppPresenceLock::holdForProcessLifetime(StoragePaths{root})) {
            return Presence::held;
        }
        const auto why = AppPresenceLock::lastFailure();
        failure = why ? QString::fromStdString(why->description) : QString();
        return why && why->kind == AppPresenceLock::Failure::Kind::heldElsewhere ? Presence::heldElsewhere
                                                                                 : Presence::unusable;
    };
}

LocalSocketSingleInstance::Claim LocalSocketSingleInstance::claim() {
    const auto root = canonicalRoot(root_);
    std::error_code error;
    std::filesystem::create_directories(root / "locks", error);
    QString lockFailure;
    switch (presence_(root, lockFailure)) {
    case Presence::held:
        return listen() ? Claim::primary : Claim::failed;
    case Presence::unusable:
        // Nothing runs on a root whose lock file can't even be made: no one to ask.
        failure_ = QStringLiteral("Corvane can\u2019t write to its storage folder \u201C%1\u201D. %2 %3")
                       .arg(QString::fromStdString(root.string()), lockFailure, whatToDo(root));
        return Claim::failed;
    case Presence::heldElsewhere:
        break;
    }
    // A live program holds the root: it is the one running on it, whether or not it answers.
    switch (askRunningInstance()) {
    case Handover::answered:
        return Claim::handedOver;
    case Handover::nobodyListening:
    case Handover::silent:
        break;
    }
    failure_ = QStringLiteral("Corvane is already running on %1 but did not answer at %2, so this launch "
                              "stops here. Quit it (or end its process) and start Corvane again. (%3)")
                   .arg(QString::fromStdString(root.string()), socketPath_, lockFailure);
    return Claim::failed;
}

LocalSocketSingleInstance::Handover LocalSocketSingleInstance::askRunningInstance() {
    // The holder may have taken its lock a moment ago and not be listening yet.
    const QDeadlineTimer deadline(answerTimeout_);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(serverName(socketPath_));
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)))) {
            break;
        }
        socket.abort();
        if (deadline.hasExpired()) {
            return Handover::nobodyListening;
        }
        QThread::msleep(50);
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
    // This process holds the root's lock, so whatever socket is there was left by a run that ended.
    if (!isAbstract(socketPath_) && QFileInfo::exists(socketPath_)) {
        AppLog::write(LogMessage::of("launch: replacing a stale socket at ", socketPath_.toStdString()));
        QLocalServer::removeServer(socketPath_);
    }
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(isAbstract(socketPath_) ? QLocalServer::AbstractNamespaceOption
                                                      : QLocalServer::UserAccessOption);
    if (!server_->listen(serverName(socketPath_))) {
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
