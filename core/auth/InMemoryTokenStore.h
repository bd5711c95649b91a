#pragma once

#include "core/auth/TokenStore.h"

#include <map>
#include <mutex>

namespace corvane {

// Token sets kept for the life of the object only: tests, the demo account and tools
// that must not touch the user's keyring.
class InMemoryTokenStore final : public TokenStore {
public:
    void save(const std::string& value, const std::string& reference) override;
    std::optional<std::string> read(const std::string& reference) override;
    void remove(const std::string& reference) override;

private:
    std::mutex lock_;
    std::map<std::string, std::string> values_;
};

} // namespace corvane
