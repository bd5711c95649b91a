#include "tests/walkthrough/GoogleWalkthroughStandIn.h"

#include "core/auth/GoogleOAuthConfiguration.h"
#include "tests/auth/GoogleStandIn.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace corvane::testing {

GoogleWalkthroughStandIn::GoogleWalkthroughStandIn(std::string emailAddress)
    : gmail(std::move(emailAddress)) {
    gmail.setOtherRequestHandler([this](const LoopbackRequest& request) { return answer(request); });
}

void GoogleWalkthroughStandIn::signOut() {
    signedOut_ = true;
    gmail.setFailureStatus(401);
}

std::vector<std::string> GoogleWalkthroughStandIn::grantTypes() const {
    std::lock_guard lock(mutex_);
    return grantTypes_;
}

std::size_t GoogleWalkthroughStandIn::requestsFor(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count(otherPaths_.begin(), otherPaths_.end(), path));
}

LoopbackResponse GoogleWalkthroughStandIn::answer(const LoopbackRequest& request) {
    if (request.path == "/authorize") {
        const auto redirect = request.queryValue("redirect_uri");
        const auto state = request.queryValue("state");
        const bool readOnly =
            request.queryValue("scope") == std::string(GoogleOAuthConfiguration::gmailReadOnlyScope);
        if (!redirect || !state || !readOnly || !request.queryValue("code_challenge") ||
            !request.queryValue("client_id")) {
            return LoopbackResponse::text(400, "not a sign-in this stand-in answers");
        }
        QUrl target(QString::fromStdString(*redirect));
        if (target.path().isEmpty()) {
            target.setPath("/");
        }
        QUrlQuery query;
        query.addQueryItem("code", QString("walkthrough-code-%1").arg(++signIns_));
        query.addQueryItem("state", QString::fromStdString(*state));
        target.setQuery(query);
        LoopbackResponse response = LoopbackResponse::text(302, "signed in");
        response.headers.add("Location", target.toString(QUrl::FullyEncoded).toStdString());
        return response;
    }
    if (request.path == "/token" && request.method == "POST") {
        const std::string grant = request.formValue("grant_type").value_or("");
        {
            std::lock_guard lock(mutex_);
            grantTypes_.push_back(grant);
        }
        if (grant == "authorization_code") {
            signedOut_ = false;
            gmail.setFailureStatus(std::nullopt);
        } else if (signedOut_) {
            return LoopbackResponse::json(
                400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
        }
        const std::string access = "walkthrough-access-" + std::to_string(++issuedTokens_);
        return LoopbackResponse::json(200, tokenBody(access, "walkthrough-refresh"));
    }
    if (request.path == "/revoke") {
        ++revocations_;
        return LoopbackResponse::json(200, "{}");
    }
    std::lock_guard lock(mutex_);
    otherPaths_.push_back(request.path);
    return LoopbackResponse::text(404, "no such stand-in page: " + request.path);
}

} // namespace corvane::testing
