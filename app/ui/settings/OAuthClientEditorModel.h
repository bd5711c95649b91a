#pragma once

#include <QCoroTask>
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

class LaunchStatus;

// The state behind the OAuth client editor: the two fields, the last error, and the client as
// last loaded or saved. Everything shown is derived from it and from the application state.
class OAuthClientEditorModel final : public QObject {
    Q_OBJECT

public:
    enum class Status { none, error, signsOutAccounts, unsavedChanges, saved };

    explicit OAuthClientEditorModel(LaunchStatus& launchStatus, QObject* parent = nullptr);

    const std::string& clientId() const { return clientId_; }
    const std::string& clientSecret() const { return clientSecret_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setClientId(std::string text);
    void setClientSecret(std::string text);

    bool hasUnsavedChanges() const;
    bool savingSignsOutAccounts() const;
    bool canSave() const;
    Status status() const;
    bool isEnabled() const;

    // Fills the fields from the installed client, when there is one, read on a worker. Fields
    // edited, imported or saved meanwhile keep what they hold; Save waits for the read.
    QCoro::Task<> loadInstalledClient();
    bool isLoadingInstalledClient() const { return loading_; }
    // Asks for Google's client_secret file and fills the fields from it, read on a worker; only
    // the newest file chosen fills them. Saves nothing.
    QCoro::Task<> importClientFile();
    void importClientFileData(const std::string& bytes);
    QCoro::Task<> save();

    static constexpr const char* credentialsPage = "https://console.cloud.google.com/apis/credentials";

    // What is wrong with `clientId` (already trimmed) as a Desktop client's id, or nothing: it
    // goes into the sign-in address, so prose, spaces or a pasted prompt are refused here.
    static std::optional<std::string> clientIdProblem(const std::string& clientId);

Q_SIGNALS:
    void changed();

private:
    void setError(std::optional<std::string> message);

    LaunchStatus& launchStatus_;
    std::string clientId_;
    std::string clientSecret_;
    std::optional<std::string> errorMessage_;
    std::string savedId_;
    std::string savedSecret_;
    // What a read that ends late may still apply: counts of the fields' changes, of saves, and
    // of the reads started.
    std::uint64_t fieldChanges_ = 0;
    std::uint64_t saves_ = 0;
    std::uint64_t loadsStarted_ = 0;
    std::uint64_t importsStarted_ = 0;
    bool loading_ = false;
};

} // namespace corvane
