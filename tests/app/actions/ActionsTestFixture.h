#pragma once

#include "app/platform/FakeAlerts.h"
#include "app/platform/FakeFileManagerReveal.h"
#include "app/platform/FakeFolderChooser.h"
#include "app/platform/FakeUrlOpener.h"
#include "core/auth/FileTokenStore.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/auth/GoogleStandIn.h"
#include "tests/support/GmailTestServer.h"

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

// A started state whose Google endpoints (token, revocation) and Gmail are stand-ins on
// loopback, with fake desktop ports; the browser stand-in answers each sign-in's redirect.
class ActionsTestFixture : public StateTestFixture {
public:
    // Without a token store, the state keeps its tokens in memory; without a storage root, the
    // root is in the fixture's folder.
    explicit ActionsTestFixture(std::string gmailAddress = "ada@example.com",
                                std::shared_ptr<TokenStore> tokens = nullptr,
                                std::optional<std::filesystem::path> storageRoot = std::nullopt);
    ~ActionsTestFixture();

    // The next run of the program once this one has quit: a state of its own over the same
    // storage root, token store, Google and Gmail, started. Destroy it before the fixture.
    struct NextRun {
        WorkerPool workers;
        std::unique_ptr<LaunchStatus> state;
        ~NextRun();
    };
    std::unique_ptr<NextRun> startAgain();

    // Installs a client file with this id.
    void installClient(const std::string& clientId = "client-1");
    // An account row (and, but for the demo account, a token set issued by `clientId`).
    AccountRecord addAccount(const std::string& email, const std::string& clientId = "client-1");
    void reload();
    // Creates the Smart Folder of the label, writing into `output` (made here), through the
    // actions, and waits for its first sync to end; false when it was not created.
    bool createSmartFolder(const LabelRecord& label, const std::filesystem::path& output);

    // The browser goes to the sign-in's redirect address with a code (or keeps the page
    // open without answering when `answerSignIns` is false). The pages it got, in order.
    bool answerSignIns = true;
    std::vector<std::string> redirectAddresses() const;
    std::vector<std::optional<std::string>> browserPages();

    std::vector<ActivityEventRecord> activity() const;

    GoogleStandIn google;
    GmailTestServer gmail;
    FakeUrlOpener browser;
    FakeFileManagerReveal fileManager;
    FakeFolderChooser folderChooser;
    FakeAlerts alerts;

private:
    std::shared_ptr<TokenStore> tokens_;
    LaunchEnvironment launchEnvironment_;
    UserActionPorts ports_;
    mutable std::mutex mutex_;
    std::vector<std::string> redirects_;
    std::vector<std::future<std::optional<std::string>>> pages_;
};

// A sealed token file with its key generated beside it, as the program keeps one without a keyring.
std::shared_ptr<FileTokenStore> sealedTokenFile(const std::filesystem::path& file);

// The query item of an address.
std::string queryItem(const std::string& url, const std::string& name);

// A short message from Bob to ada@example.com under one label, in a conversation of its own.
TestMailMessage mail(const std::string& id, const std::string& labelId);

} // namespace corvane::testing
