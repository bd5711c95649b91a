#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace corvane::testing {

// A private D-Bus session with an unlocked gnome-keyring daemon, started for the tests of the
// keyring store so they never touch the user's own keyring. The keyring's files live in a
// temporary folder; both daemons are stopped and the folder removed on destruction. When the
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
    // prompt can unlock it again: the private bus has no display for the keyring's prompter.
    void lock();
    // Unlocks it with its password, as logging in does; true when it is unlocked.
    bool unlock();

private:
    bool start();
    bool waitForSecretService();

    std::filesystem::path folder_;
    std::string busAddress_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
    std::string problem_;
    static constexpr const char* password = "corvane-test-keyring";
};

} // namespace corvane::testing
