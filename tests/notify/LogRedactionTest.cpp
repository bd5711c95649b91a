/*
 * Pins down the text rules that keep secrets and addresses out of logs. A table of inputs drives
 * the scrubber over free text, and separate tests cover the shortening of one address, the naming
 * of a folder and the description of an exception. The error types below each stand for one kind
 * that the description treats differently: loggable, wrapping, nested or none of these.
 */
#include "core/notify/LogRedaction.h"

#include "core/base/CancellationError.h"
#include "core/base/LoggableError.h"

#include <gtest/gtest.h>

#include <system_error>

namespace corvane {
namespace {

// The name becomes part of the generated test name, so it must be unique in the table and use just
// letters, digits and underscores.
struct ScrubCase {
    const char* name;
    std::string input;
    std::string expected;
};

class ScrubTest : public ::testing::TestWithParam<ScrubCase> {};

TEST_P(ScrubTest, RedactsSecretsAndShortensAddresses) {
    EXPECT_EQ(LogRedaction::scrub(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScrubTest,
    ::testing::Values(
        ScrubCase{"JsonMemberSpacingNormalised", R"({"access_token" :"ya29.abc", "expires_in": 3599})",
                  R"({"access_token": "<redacted>", "expires_in": 3599})"},
        ScrubCase{
            "JsonEveryTokenName",
            R"({"refresh_token":"r","id_token":"i","code":"c","code_verifier":"v","client_secret":"s","token":"t","assertion":"a"})",
            R"({"refresh_token": "<redacted>","id_token": "<redacted>","code": "<redacted>","code_verifier": "<redacted>","client_secret": "<redacted>","token": "<redacted>","assertion": "<redacted>"})"},
        ScrubCase{"FormBodyGrantTypeValueKept", "grant_type=refresh_token&refresh_token=abc.def&client_id=x",
                  "grant_type=refresh_token&refresh_token=<redacted>&client_id=x"},
        ScrubCase{"FieldValueEndsAtQuoteOrSpace", "code=abc'rest token=xyz\"q id_token=1 2",
                  "code=<redacted>'rest token=<redacted>\"q id_token=<redacted> 2"},
        ScrubCase{"TailOfLongerWordNotAField", "mytoken=abc x_code=def", "mytoken=abc x_code=def"},
        ScrubCase{"CodeFieldBeforeTokenShapes", "?code=4/0AbCdEfGhIjKlMn&scope=x",
                  "?code=<redacted>&scope=x"},
        ScrubCase{"BearerAnyCase",
                  "Authorization: BEARER abc.DEF-123_~+/=", "Authorization: Bearer <redacted>"},
        ScrubCase{"BearerNeedsCredential", "bearer", "bearer"},
        ScrubCase{"AccessTokenShape", "got ya29.a0AfB_byC-1 ok", "got <redacted> ok"},
        ScrubCase{"AccessTokenInsideWordKept", "xya29.abc", "xya29.abc"},
        ScrubCase{"RefreshTokenNineCharsKept", "1//abcdefghi", "1//abcdefghi"},
        ScrubCase{"RefreshTokenTenCharsRedacted", "1//abcdefghij", "<redacted>"},
        ScrubCase{"AuthorizationCodeShape", "4/0AX4XfWh1234 done", "<redacted> done"},
        ScrubCase{"ClientSecretStopsAtFullStop", "GOCSPX-abc_DEF-1.json", "<redacted>.json"},
        ScrubCase{"TwoAddressesEachShortened", "from alice@example.com to bob.smith+x@mail.example.org",
                  "from a…@example.com to b…@mail.example.org"},
        ScrubCase{"AddressWithoutTopLevelDomainKept", "user@localhost", "user@localhost"},
        ScrubCase{"DomainEndsAtTheLastFullStopWithTwoLetters", "x@mail.example.c0m.uk9 y@a.b.c",
                  "x…@mail.example.c0m.uk9 y@a.b.c"},
        ScrubCase{"AddressesSharingARun", "a@b.com.x1@c.de a@b@c.de", "a…@b.com.…@c.de a@b…@c.de"},
        ScrubCase{"AddressAfterNonAscii", "für:bob_o%k@ex-ample.io;", "für:b…@ex-ample.io;"},
        ScrubCase{"MegabyteOfLettersWithAnAtSign",
                  std::string(1 << 20, 'a') + "@" + std::string(1 << 20, 'b'),
                  std::string(1 << 20, 'a') + "@" + std::string(1 << 20, 'b')},
        ScrubCase{"PlainTextUnchanged", "sync: 12 messages in 3 s", "sync: 12 messages in 3 s"},
        ScrubCase{"NonAsciiTextKept", "Zürich – 東京 ✓", "Zürich – 東京 ✓"},
        ScrubCase{"InvalidUtf8Replaced", "bad \xff byte", "bad \xEF\xBF\xBD byte"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LogRedactionEmail, ShortensToFirstCharacterEllipsisAndDomain) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"no-at-sign", "…"},
        {"@example.com", "…"},
        {"alice@example.com", "a…@example.com"},
        {"a@b@example.com", "a…@example.com"},
        {"émile@example.fr", "é…@example.fr"},
        {"e\xCC\x81mile@example.fr", "e\xCC\x81…@example.fr"}, // e + combining acute: one grapheme
        {"👩‍💻dev@example.com", "👩‍💻…@example.com"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogRedaction::email(c.input), c.expected) << c.input;
}

TEST(LogRedactionFolder, NamesTheFirstEightCharactersOfTheId) {
    // A local type is enough here, as the function needs just the members and no particular
    // mapping class. The display name must not reach the result.
    struct Mapping {
        std::string id;
        std::string displayName;
    };
    EXPECT_EQ(LogRedaction::folder(Mapping{"0123456789abcdef", "Receipts"}), "folder 01234567");
    // An id shorter than eight characters is used whole.
    EXPECT_EQ(LogRedaction::folder(Mapping{"abcde", "Short"}), "folder abcde");
}

// Has no loggable base, so its message must stay hidden. The expected text is the qualified type
// name, so renaming or moving this type means changing that string too.
struct PlainError : std::runtime_error {
    PlainError() : std::runtime_error("leaks alice@example.com") {}
};
struct LoggableTestError : CorvaneError, LoggableError {
    LoggableTestError() : CorvaneError("Token ya29.secret for alice@example.com expired") {}
};
// Carries another error that the description looks through: the outer text "wrapped" appears in no
// expected result. The returned reference is to a member, so it is valid only as long as this
// object lives.
struct WrappingError : CorvaneError, AttributedError {
    explicit WrappingError(std::exception_ptr inner) : CorvaneError("wrapped"), inner_(std::move(inner)) {}
    const std::exception_ptr& underlying() const override { return inner_; }
    std::exception_ptr inner_;
};
// The default constructor of std::nested_exception captures the exception being handled, so an
// object made inside a catch block nests that one without being told.
struct NestingSystemError : std::system_error, std::nested_exception {
    explicit NestingSystemError(std::error_code code) : std::system_error(code) {}
};

// Builds three levels from the inside out: permission_denied (13) inside io_error (5) inside
// no_such_file_or_directory (2). Each throw has to happen within the handler of the one before, or
// there would be no current exception to nest.
std::exception_ptr nestedChain() {
    try {
        try {
            try {
                throw std::system_error(std::make_error_code(std::errc::permission_denied));
            } catch (...) {
                std::throw_with_nested(std::system_error(std::make_error_code(std::errc::io_error)));
            }
        } catch (...) {
            throw NestingSystemError(std::make_error_code(std::errc::no_such_file_or_directory));
        }
    } catch (...) {
        return std::current_exception();
    }
}

TEST(LogRedactionDescribe, AppliesTheFirstRuleThatFits) {
    EXPECT_EQ(LogRedaction::describe(CancellationError()), "cancelled");
    // The wrapped error decides the result, so a cancellation stays recognisable after wrapping.
    EXPECT_EQ(LogRedaction::describe(WrappingError(std::make_exception_ptr(CancellationError()))),
              "cancelled");
    EXPECT_EQ(LogRedaction::describe(WrappingError(std::make_exception_ptr(LoggableTestError()))),
              "Token <redacted> for a…@example.com expired");
    EXPECT_EQ(LogRedaction::describe(LoggableTestError()), "Token <redacted> for a…@example.com expired");
    // Other errors never show their text: only what kind of error it was.
    EXPECT_EQ(LogRedaction::describe(PlainError()), "corvane::(anonymous namespace)::PlainError");
    // A system error is shown as its category name and code; the number 13 is the POSIX value of
    // permission_denied on Linux.
    EXPECT_EQ(LogRedaction::describe(std::system_error(std::make_error_code(std::errc::permission_denied))),
              "generic 13");
    // A null pointer and a thrown value that is no std::exception both end in the same fallback
    // text.
    EXPECT_EQ(LogRedaction::describe(std::exception_ptr()), "unknown error");
    EXPECT_EQ(LogRedaction::describe(std::make_exception_ptr(42)), "unknown error");
}

TEST(LogRedactionDescribe, ShowsOnlyTheFirstLevelOfNestedErrors) {
    // Code 2 is the outermost error and 5 the one directly inside it; 13, a level deeper, is left
    // out.
    EXPECT_EQ(LogRedaction::describe(nestedChain()), "generic 2 (generic 5)");
}

} // namespace
} // namespace corvane
