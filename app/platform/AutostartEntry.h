#pragma once

#include <stdexcept>
#include <string>

namespace corvane {

// Stands in for the system's login-item registration: an entry that starts Corvane when the
// user logs in. Safe to call from a worker thread.
class AutostartEntry {
public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound };

    // What went wrong, in words for the settings' error line.
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~AutostartEntry() = default;

    virtual Status status() const = 0;
    // Both throw Error.
    virtual void registerEntry() = 0;
    virtual void unregisterEntry() = 0;
};

// Header-only: the state library reads it without linking the ports.
inline std::string toString(AutostartEntry::Status status) {
    switch (status) {
    case AutostartEntry::Status::notRegistered:
        return "notRegistered";
    case AutostartEntry::Status::enabled:
        return "enabled";
    case AutostartEntry::Status::requiresApproval:
        return "requiresApproval";
    case AutostartEntry::Status::notFound:
        return "notFound";
    }
    return "unknown(" + std::to_string(static_cast<int>(status)) + ")";
}

} // namespace corvane
