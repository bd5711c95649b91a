#pragma once

#include "app/platform/SingleInstance.h"

#include <QLocalServer>
#include <QString>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace corvane {

// The single-instance guarantee, decided by the storage root itself: the program that holds the
// root's presence lock is the one running on it, whatever runtime folder, session bus or path to
// the root (a symbolic link) either launch was given. It listens on a local socket named after
// the root's canonical path; a later launch that finds the lock held asks it there to come
// forward. A socket left by a crashed run (its lock died with it) is replaced.
class LocalSocketSingleInstance final : public SingleInstance {
    Q_OBJECT

public:
    // What taking the root's presence lock gave: the lock, another process holding it, or a lock
    // file that can't be opened or locked at all (a read-only or full disk, permissions).
    enum class Presence { held, heldElsewhere, unusable };
    // Takes the presence lock of the storage root at the given canonical path for this process;
    // anything but `held` with `failure` saying why.
    using PresenceLock =
        std::function<Presence(const std::filesystem::path& canonicalRoot, QString& failure)>;

    explicit LocalSocketSingleInstance(
        const std::filesystem::path& storageRoot,
        std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(3000), PresenceLock presence = {},
        QObject* parent = nullptr);
    ~LocalSocketSingleInstance() override;

    Claim claim() override;
    QString failureDescription() const override { return failure_; }

    const QString& socketPath() const { return socketPath_; }
    // The socket of the storage root: in its "locks" folder, or, when that path is too long for a
    // socket address, a name in the abstract namespace (starting with "@").
    static QString socketPath(const std::filesystem::path& storageRoot);
    static std::filesystem::path canonicalRoot(const std::filesystem::path& storageRoot);
    // The lock the program holds for its lifetime (and the command-line tool tests).
    static PresenceLock processPresenceLock();

    static constexpr const char* activateCommand = "activate\n";
    static constexpr const char* acknowledgement = "ok\n";

private:
    enum class Handover { answered, nobodyListening, silent };
    Handover askRunningInstance();
    bool listen();
    void answer(class QLocalSocket* connection);

    std::filesystem::path root_;
    QString socketPath_;
    std::chrono::milliseconds answerTimeout_;
    PresenceLock presence_;
    std::unique_ptr<QLocalServer> server_;
    QString failure_;
};

} // namespace corvane
