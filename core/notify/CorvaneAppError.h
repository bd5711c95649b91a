#pragma once

#include "core/base/LoggableError.h"

#include <string>
#include <string_view>

namespace corvane {

// Failed preconditions of user actions; what() is the text shown to the user.
class CorvaneAppError : public CorvaneError, public LoggableError {
public:
    enum class Kind {
        wrongGoogleAccount,
        databaseUnavailable,
        noAccountAvailable,
        noMappingAvailable,
        noMessagesAvailable,
        mappingNameUnavailable,
        oauthClientNotSet,
        accountBeingRemoved,
    };

    // Reconnecting `expected`, the user signed in as `actual`.
    static CorvaneAppError wrongGoogleAccount(std::string expected, std::string actual);
    static CorvaneAppError databaseUnavailable();
    static CorvaneAppError noAccountAvailable();
    static CorvaneAppError noMappingAvailable();
    static CorvaneAppError noMessagesAvailable();
    static CorvaneAppError mappingNameUnavailable();
    static CorvaneAppError oauthClientNotSet();
    // A sign-in came back for an address whose removal has not yet removed it.
    static CorvaneAppError accountBeingRemoved(const std::string& email);

    Kind kind() const { return kind_; }
    // wrongGoogleAccount only.
    const std::string& expected() const { return expected_; }
    const std::string& actual() const { return actual_; }

    bool operator==(const CorvaneAppError& other) const {
        return kind_ == other.kind_ && expected_ == other.expected_ && actual_ == other.actual_;
    }

private:
    CorvaneAppError(Kind kind, const std::string& description, std::string expected = {},
                    std::string actual = {});

    Kind kind_;
    std::string expected_;
    std::string actual_;
};

std::string_view toString(CorvaneAppError::Kind kind);

} // namespace corvane
