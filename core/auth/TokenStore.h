#pragma once

#include <optional>
#include <string>

namespace corvane {

// Keeps opaque token texts by token reference ("google:" + account id). Each operation
// throws the store's own error on failure; a failed save stores nothing.
class TokenStore {
public:
    virtual ~TokenStore() = default;

    virtual void save(const std::string& value, const std::string& reference) = 0;
    virtual std::optional<std::string> read(const std::string& reference) = 0;
    virtual void remove(const std::string& reference) = 0;
};

} // namespace corvane
