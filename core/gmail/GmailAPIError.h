#pragma once

#include "core/base/LoggableError.h"

#include <cstdint>
#include <string>

namespace corvane {

// The failures of the Gmail REST client; what() is the user-facing description.
class GmailAPIError : public CorvaneError, public LoggableError {
public:
    enum class Kind {
        network,
        labelNotFound,
        messageNotFound,
        decoding,
        server,
        notAuthenticated,
        rateLimited,
        historyTooOld
    };

    static GmailAPIError network(const std::string& detail);
    static GmailAPIError labelNotFound(const std::string& labelId);
    // A message id, or a thread id for a thread request.
    static GmailAPIError messageNotFound(const std::string& id);
    static GmailAPIError decoding(const std::string& detail);
    static GmailAPIError server(std::int64_t status, const std::string& message);
    static GmailAPIError notAuthenticated();
    static GmailAPIError rateLimited();
    static GmailAPIError historyTooOld();

    Kind kind() const { return kind_; }
    // The case's text payload: the detail, the id or the server's message; empty when it has none.
    const std::string& payload() const { return payload_; }
    // The HTTP status of a server error; 0 for the other cases.
    std::int64_t status() const { return status_; }

    bool operator==(const GmailAPIError& other) const {
        return kind_ == other.kind_ && payload_ == other.payload_ && status_ == other.status_;
    }

private:
    GmailAPIError(Kind kind, std::string payload, std::int64_t status, const std::string& description);

    Kind kind_;
    std::string payload_;
    std::int64_t status_;
};

std::string toString(GmailAPIError::Kind kind);

} // namespace corvane
