#pragma once

#include "core/auth/TokenStore.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace corvane {

// Stands in for the macOS Keychain: one Secret Service item (libsecret) per token reference,
// with the attributes "service" (this store's service name) and "account" (the reference).
// Every libsecret call runs on the store's own worker thread, so none ever blocks the GUI
// thread's event loop or runs on it. Failures throw OAuthError::keyring with GLib's error code.
class KeyringTokenStore final : public TokenStore {
public:
    explicit KeyringTokenStore(std::string service = defaultService());
    ~KeyringTokenStore() override;
    KeyringTokenStore(const KeyringTokenStore&) = delete;
    KeyringTokenStore& operator=(const KeyringTokenStore&) = delete;

    // The bundle identifier followed by ".oauth".
    static std::string defaultService();

    // Whether a Secret Service answers on the session bus.
    static bool isAvailable();

    const std::string& service() const { return service_; }

    void save(const std::string& value, const std::string& reference) override;
    std::optional<std::string> read(const std::string& reference) override;
    void remove(const std::string& reference) override;

private:
    void run(const std::function<void()>& work);
    void workLoop(std::stop_token stop);

    std::string service_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::function<void()>> queue_;
    std::jthread worker_;
};

} // namespace corvane
