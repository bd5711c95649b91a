/*
 * Covers the parts of the OAuth sign-in that need no network, in the order a sign-in uses them:
 * the PKCE pair, the authorization URL for the browser, and the redirect that comes back. The
 * redirect is read either from a raw HTTP request head or from text the user pasted. queryItems
 * serves both directions, taking apart the built URL as well as loopback targets.
 */
#include "core/auth/GoogleAuthorizationRequest.h"
#include "core/auth/OAuthLoopbackRequest.h"
#include "core/auth/PKCE.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Kind = OAuthLoopbackRequest::Kind;

TEST(PKCETest, ChallengeOfTheRFC7636Example) {
    const PKCE pkce("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
    EXPECT_EQ(pkce.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

// Base64url without padding turns n bytes into 4n/3 characters, rounded up: 16 bytes give 22. The
// 43 characters of the verifier are the shortest RFC 7636 allows, and the challenge has the same
// length because a SHA-256 digest is 32 bytes.
TEST(PKCETest, RandomStringsAreURLSafeAndOfTheirLength) {
    EXPECT_EQ(PKCE::randomURLSafeString(0), "");
    EXPECT_EQ(PKCE::randomURLSafeString(16).size(), 22u);
    const auto pkce = PKCE::generate();
    EXPECT_EQ(pkce.verifier.size(), 43u);
    EXPECT_EQ(pkce.challenge.size(), 43u);
    EXPECT_NE(PKCE::generate().verifier, pkce.verifier);
    // A single string could lack the forbidden characters by luck. Fifty strings of 44 characters
    // give 2,200 chances for one to appear.
    for (int round = 0; round < 50; ++round) {
        EXPECT_EQ(PKCE::randomURLSafeString(33).find_first_of("+/="), std::string::npos);
    }
}

GoogleAuthorizationRequest request(std::optional<std::string> hint) {
    auto configuration = GoogleOAuthConfiguration::parseClientFile(
        R"({"installed":{"client_id":"client.apps","client_secret":"s"}})");
    // The endpoint already has a query here, and the expected URL does not: url() replaces an
    // existing query instead of adding to it.
    configuration.authorizationEndpoint += "?old=1";
    return {configuration, "http://127.0.0.1:5000", "challenge", "st-ate", std::move(hint)};
}

TEST(GoogleAuthorizationRequestTest, QueryItemsInOrderWithoutHint) {
    // An empty hint counts as no hint, so both calls must give the same URL, without login_hint
    // and without the account chooser.
    const auto url = request(std::string{}).url();
    EXPECT_EQ(url, "https://accounts.google.com/o/oauth2/v2/auth?client_id=client.apps"
                   "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5000&response_type=code"
                   "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fgmail.readonly&code_challenge=challenge"
                   "&code_challenge_method=S256&state=st-ate&access_type=offline&prompt=consent");
    EXPECT_EQ(request(std::nullopt).url(), url);
}

TEST(GoogleAuthorizationRequestTest, HintAddsLoginHintAndAccountChooser) {
    const auto url = request("a+b&c@example.com").url();
    const auto items = queryItems(url);
    // Without a hint there are nine items. login_hint goes in before prompt, which makes ten, and
    // an unescaped "&" in the address would split it and raise the count.
    ASSERT_EQ(items.size(), 10u);
    EXPECT_EQ(items[8], (QueryItem{"login_hint", "a+b&c@example.com"}));
    EXPECT_EQ(items[9], (QueryItem{"prompt", "select_account consent"}));
    // The space has to be sent as %20, because queryItems leaves a plus sign as it is and would
    // not turn it back into a space.
    EXPECT_NE(url.find("prompt=select_account%20consent"), std::string::npos);
}

TEST(OAuthLoopbackRequestTest, ClassifiesRequestHeads) {
    const std::vector<QueryItem> redirectItems = {{"code", "4/a b"}, {"scope", "x y"}, {"state", "s"}};
    struct Case {
        std::string received;
        OAuthLoopbackRequest expected;
    };
    // A head is complete at its first blank line, with CRLF or bare LF endings; until then the
    // answer is needMoreData. A complete head counts as a redirect only if its query has a code or
    // an error, so a favicon request or a lone state is ignored. The fragment is cut off before
    // the query is split, which is why "code=1#frag&x=2" yields just the code. In the last row the
    // leading blank line and the extra spaces are skipped, the empty item in "&&" is dropped, and
    // "x=a=b" splits at its first "=".
    const std::vector<Case> cases = {
        {"GET /?code=4%2Fa%20b&scope=x%20y&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         {Kind::redirect, redirectItems}},
        {"GET /?code=4%2Fa%20b&scope=x%20y&state=s HTTP/1.1\r\nHost: 127.0.0.1\r\n",
         {Kind::needMoreData, {}}},
        {"GET /?code=4%2Fa%20b&scope=x%20y&state=s HTTP/1.1\n\n", {Kind::redirect, redirectItems}},
        {"\r\n\r\n", {Kind::ignore, {}}},
        {"GET\r\n\r\n", {Kind::ignore, {}}},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", {Kind::ignore, {}}},
        {"GET /?state=s HTTP/1.1\r\n\r\n", {Kind::ignore, {}}},
        {"GET /?error=access_denied&state=s HTTP/1.1\r\n\r\n",
         {Kind::redirect, {{"error", "access_denied"}, {"state", "s"}}}},
        {"GET /?code=1#frag&x=2 HTTP/1.1\r\n\r\n", {Kind::redirect, {{"code", "1"}}}},
        {"GET /?#code=1 HTTP/1.1\r\n\r\n", {Kind::ignore, {}}},
        {"\r\nGET   /?code&&x=a=b   HTTP/1.1\r\n\r\n", {Kind::redirect, {{"code", ""}, {"x", "a=b"}}}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(OAuthLoopbackRequest::parse(testCase.received), testCase.expected) << testCase.received;
    }
}

TEST(OAuthLoopbackRequestTest, PercentDecoding) {
    // Incomplete or non-hex escapes stay as they were written. Decoded bytes are read together as
    // UTF-8, so three escapes make one euro sign, while a lone FF byte becomes the replacement
    // character.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"%zz", "%zz"}, {"100%", "100%"},        {"%4", "%4"},      {"%4a%4A", "JJ"},
        {"a+b", "a+b"}, {"%E2%82%AC", "\u20ac"}, {"%FF", "\ufffd"},
    };
    for (const auto& [encoded, decoded] : cases) {
        const auto items = queryItems("/?v=" + encoded);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].value, decoded) << encoded;
    }
}

TEST(OAuthLoopbackRequestTest, PastedRedirects) {
    const std::vector<QueryItem> items = {{"state", "s"}, {"code", "c"}};
    const std::string url = "http://127.0.0.1:5000/?state=s&code=c";
    // Space around the text and one pair of angle brackets or quotes are removed before parsing,
    // since mail programs and shells tend to add them.
    EXPECT_EQ(OAuthLoopbackRequest::parsePastedRedirect("  " + url + "\n"), items);
    EXPECT_EQ(OAuthLoopbackRequest::parsePastedRedirect("<" + url + ">"), items);
    EXPECT_EQ(OAuthLoopbackRequest::parsePastedRedirect("\"" + url + "\""), items);
    EXPECT_EQ(OAuthLoopbackRequest::parsePastedRedirect("'" + url + "'"), items);
    EXPECT_EQ(OAuthLoopbackRequest::parsePastedRedirect("state=s&code=c"), items);
    // Whitespace inside the text rejects the whole paste, even when a usable code stands before
    // it. A state without a code is not enough either.
    EXPECT_EQ(OAuthLoopbackRequest::parsePastedRedirect(url + " x"), std::nullopt);
    EXPECT_EQ(OAuthLoopbackRequest::parsePastedRedirect("http://127.0.0.1/?state=s\n&code=c"), std::nullopt);
    EXPECT_EQ(OAuthLoopbackRequest::parsePastedRedirect("http://127.0.0.1/?state=s"), std::nullopt);
    EXPECT_EQ(OAuthLoopbackRequest::parsePastedRedirect("   "), std::nullopt);
}

} // namespace
} // namespace corvane
