#pragma once

#include <string>

namespace corvane {

// Where start-up stands: storage being opened, open, or not openable (with the error's text).
struct StoragePhase {
    enum class Kind { preparing, ready, failed };

    Kind kind = Kind::preparing;
    // The error's description; `failed` only.
    std::string message;

    static StoragePhase preparing() { return {Kind::preparing, {}}; }
    static StoragePhase ready() { return {Kind::ready, {}}; }
    static StoragePhase failed(std::string message) { return {Kind::failed, std::move(message)}; }

    bool isReady() const { return kind == Kind::ready; }
    bool isFailed() const { return kind == Kind::failed; }

    bool operator==(const StoragePhase&) const = default;
};

} // namespace corvane
