#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace corvane::testing {

// A private D-Bus session with an unlocked gnome-keyring daemon, started for the tests of the
// keyring store so they never touch the user's own keyring. The keyring's files live in a
// temporary folder; a stand-in for the keyring's prompter owns the prompter's name on the bus.
// The daemons are stopped and the folder removed on destruction. When the
// daemons cannot start, `available()` is false and `problem()` says why.
class PrivateKeyringSession {
public:
    PrivateKeyringSession();
    ~PrivateKeyringSession();
    PrivateKeyringSession(const PrivateKeyringSession&) = delete;
    PrivateKeyringSession& operator=(const PrivateKeyringSession&) = delete;

    bool available() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

    // Locks the keyring's default collection, as a screen lock or a fresh login leaves it. No
    // prompt unlocks it again: the session's stand-in prompter refuses every prompt, as a user who
    // cancels it does.
    void lock();
    // Unlocks it with its password, as logging in does; true when it is unlocked.
    bool unlock();
    // Starts the keyring daemon again without its password, as a login that did not unlock the
    // keyring leaves it: the collection on disk is locked from the start. True once it answers.
    bool restartLocked();

    // How many prompts the keyring daemon began, each refused.
    int promptsAsked() const { return prompts_; }

private:
    bool start();
    bool startPrompter();
    bool startKeyring(bool unlocked);
    // Waits until the Secret Service is on the bus (or gone from it).
    bool waitForSecretService(bool present);

    std::filesystem::path folder_;
    std::string busAddress_;
    std::string keyringDaemon_;
    std::vector<std::string> environment_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
    GDBusConnection* prompter_ = nullptr;
    unsigned prompterFilter_ = 0;
    std::atomic<int> prompts_ = 0;
    std::string problem_;
    static constexpr const char* password = "corvane-test-keyring";
};

} // namespace corvane::testing
