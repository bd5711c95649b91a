#pragma once

#include "app/platform/SingleInstance.h"

#include <QLocalServer>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>

namespace corvane {

// The single-instance guarantee over a local socket private to the user, named after a hash
// of the storage root, in XDG_RUNTIME_DIR (else the temporary folder). A socket left by a
// crashed run (nobody answers on it) is replaced.
class LocalSocketSingleInstance final : public SingleInstance {
    Q_OBJECT

public:
    explicit LocalSocketSingleInstance(
        const std::filesystem::path& storageRoot,
        std::chrono::milliseconds answerTimeout = std::chrono::milliseconds(3000), QObject* parent = nullptr);
    ~LocalSocketSingleInstance() override;

    Claim claim() override;
    QString failureDescription() const override { return failure_; }

    const QString& socketPath() const { return socketPath_; }
    static QString socketPath(const std::filesystem::path& storageRoot);

    static constexpr const char* activateCommand = "activate\n";
    static constexpr const char* acknowledgement = "ok\n";

private:
    enum class Handover { answered, nobodyListening, silent };
    Handover askRunningInstance();
    bool listen();
    void answer(class QLocalSocket* connection);

    QString socketPath_;
    std::chrono::milliseconds answerTimeout_;
    std::unique_ptr<QLocalServer> server_;
    QString failure_;
};

} // namespace corvane
