#pragma once

#include "tests/support/GmailTestServer.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::testing {

// Google for the walkthrough, on one loopback server: Gmail under gmail/v1/, the token and
// revocation endpoints, and an authorization page that signs the user in at once and redirects
// the browser to the sign-in's loopback address with a code.
class GoogleWalkthroughStandIn {
public:
    explicit GoogleWalkthroughStandIn(std::string emailAddress);

    // What the program is given as CORVANE_GOOGLE_STAND_IN.
    std::string baseURL() const { return gmail.baseURL(); }
    // The authorization page the browser stand-in sends Google's sign-in address to.
    std::string authorizationPage() const { return gmail.baseURL() + "authorize"; }

    // From now on refreshing a token answers invalid_grant and Gmail 401, until the next sign-in.
    void signOut();
    bool isSignedOut() const { return signedOut_; }
    std::size_t signIns() const { return signIns_; }
    std::vector<std::string> grantTypes() const;
    std::size_t revocations() const { return revocations_; }
    // Requests for a page outside Gmail and the sign-in (a remote image of a message, say).
    std::size_t requestsFor(const std::string& path) const;

    GmailTestServer gmail;

private:
    LoopbackResponse answer(const LoopbackRequest& request);

    std::atomic<bool> signedOut_{false};
    std::atomic<std::size_t> signIns_{0};
    std::atomic<std::size_t> issuedTokens_{0};
    std::atomic<std::size_t> revocations_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> grantTypes_;
    std::vector<std::string> otherPaths_;
};

} // namespace corvane::testing
