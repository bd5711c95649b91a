/*
 * Creates the application's own errors, with one factory for each kind and its user-facing
 * message. The factories all go through one constructor, which hands the message to the base class
 * and keeps the kind beside it. toString turns a kind into its text name.
 */
#include "core/notify/CorvaneAppError.h"

namespace corvane {

// expected and actual carry the two accounts of wrongGoogleAccount; the other factories don't pass
// them.
CorvaneAppError::CorvaneAppError(Kind kind, const std::string& description, std::string expected,
                                 std::string actual)
    : CorvaneError(description), kind_(kind), expected_(std::move(expected)), actual_(std::move(actual)) {}

CorvaneAppError CorvaneAppError::wrongGoogleAccount(std::string expected, std::string actual) {
    // The message has to be composed before the strings are moved into the error below, or it
    // would be built from emptied ones. With A expected and B actual it reads "You signed in as B.
    // Sign in as A to reconnect it."
    std::string description = "You signed in as " + actual + ". Sign in as " + expected + " to reconnect it.";
    return CorvaneAppError(Kind::wrongGoogleAccount, description, std::move(expected), std::move(actual));
}

CorvaneAppError CorvaneAppError::databaseUnavailable() {
    return CorvaneAppError(Kind::databaseUnavailable,
                           "Corvane’s storage isn’t ready yet. Try again in a moment.");
}

CorvaneAppError CorvaneAppError::noAccountAvailable() {
    return CorvaneAppError(Kind::noAccountAvailable, "No account is available.");
}

CorvaneAppError CorvaneAppError::noMappingAvailable() {
    return CorvaneAppError(Kind::noMappingAvailable, "No Smart Folder is available.");
}

CorvaneAppError CorvaneAppError::noMessagesAvailable() {
    return CorvaneAppError(Kind::noMessagesAvailable, "No messages have synced yet.");
}

CorvaneAppError CorvaneAppError::mappingNameUnavailable() {
    return CorvaneAppError(Kind::mappingNameUnavailable, "Enter a name for the Smart Folder.");
}

CorvaneAppError CorvaneAppError::oauthClientNotSet() {
    return CorvaneAppError(Kind::oauthClientNotSet,
                           "Set up your Google OAuth client in Settings → Google OAuth first.");
}

// The email goes into the message only; it isn't kept as a separate value as the accounts of
// wrongGoogleAccount are.
CorvaneAppError CorvaneAppError::accountBeingRemoved(const std::string& email) {
    return CorvaneAppError(Kind::accountBeingRemoved,
                           "Corvane is still removing " + email + ". Add it again once it has gone.");
}

// The names equal the enumerators, so renaming one means changing both. The last return is reached
// only by a value outside the enumerators, which then reads as databaseUnavailable.
std::string_view toString(CorvaneAppError::Kind kind) {
    switch (kind) {
    case CorvaneAppError::Kind::wrongGoogleAccount:
        return "wrongGoogleAccount";
    case CorvaneAppError::Kind::databaseUnavailable:
        return "databaseUnavailable";
    case CorvaneAppError::Kind::noAccountAvailable:
        return "noAccountAvailable";
    case CorvaneAppError::Kind::noMappingAvailable:
        return "noMappingAvailable";
    case CorvaneAppError::Kind::noMessagesAvailable:
        return "noMessagesAvailable";
    case CorvaneAppError::Kind::mappingNameUnavailable:
        return "mappingNameUnavailable";
    case CorvaneAppError::Kind::oauthClientNotSet:
        return "oauthClientNotSet";
    case CorvaneAppError::Kind::accountBeingRemoved:
        return "accountBeingRemoved";
    }
    return "databaseUnavailable";
}

} // namespace corvane
