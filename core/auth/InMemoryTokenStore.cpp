#include "core/auth/InMemoryTokenStore.h"

namespace corvane {

void InMemoryTokenStore::save(const std::string& value, const std::string& reference) {
    std::lock_guard guard(lock_);
    values_[reference] = value;
}

std::optional<std::string> InMemoryTokenStore::read(const std::string& reference) {
    std::lock_guard guard(lock_);
    auto found = values_.find(reference);
    if (found == values_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void InMemoryTokenStore::remove(const std::string& reference) {
    std::lock_guard guard(lock_);
    values_.erase(reference);
}

} // namespace corvane
