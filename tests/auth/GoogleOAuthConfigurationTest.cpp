/*
 * Checks how a Google OAuth client file is parsed, installed, loaded and removed, using a
 * temporary storage root wherever the disk is involved. Installing parses the bytes first and
 * replaces the file only when they are usable, so a refused install leaves the former client in
 * place. Loading then follows two rules: a missing file is an error for a single configuration but
 * an empty result for the set of clients, whereas a file that is present and unusable is an error
 * for the set too. The last test points CORVANE_HOME at its root to reach the default token
 * service, and puts the variable back afterwards.
 */
#include "core/auth/GoogleOAuthConfiguration.h"

#include "core/auth/GoogleOAuthTokenService.h"
#include "core/auth/InMemoryTokenStore.h"
#include "core/auth/SecretFile.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace corvane {
namespace {

using Kind = GoogleOAuthClientFileError::Kind;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// Gives 0 when stat fails, so a missing file can't pass for a private one.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat info{};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Only the client file error is caught, and anything else fails the test. The value returned after
// an unexpected success is a kind that no case in the table expects.
Kind parseFailure(const std::string& bytes) {
    try {
        GoogleOAuthConfiguration::parseClientFile(bytes);
    } catch (const GoogleOAuthClientFileError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "parsed: " << bytes;
    return Kind::notInstalled;
}

TEST(GoogleOAuthConfigurationTest, InstalledClientGetsGoogleEndpointsAndGmailReadOnlyScope) {
    // The file's own token_uri is ignored in favour of the fixed endpoint, so a client file can't
    // redirect where codes and secrets are sent. A web client beside the installed one does no
    // harm, and a secret of one space counts as present and is kept untrimmed.
    const auto configuration = GoogleOAuthConfiguration::parseClientFile(
        R"({"installed":{"client_id":"id-1","client_secret":" ","token_uri":"https://elsewhere.example/token"},
            "web":{"client_id":"w","client_secret":"s"}})");
    EXPECT_EQ(configuration.clientId, "id-1");
    EXPECT_EQ(configuration.clientSecret, " ");
    EXPECT_EQ(configuration.authorizationEndpoint, "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(configuration.tokenEndpoint, "https://oauth2.googleapis.com/token");
    EXPECT_EQ(configuration.revocationEndpoint, "https://oauth2.googleapis.com/revoke");
    EXPECT_EQ(configuration.scopeString(), "https://www.googleapis.com/auth/gmail.readonly");
}

TEST(GoogleOAuthConfigurationTest, UnusableClientFilesAreRefused) {
    // The kind depends on whether an installed entry exists. A web client alone is
    // notDesktopClient, but once installed is there its own faults are malformed, even beside a
    // good web client. A web entry of the wrong type also spoils a good installed one.
    const std::vector<std::pair<std::string, Kind>> cases = {
        {R"({"web":{"client_id":"w","client_secret":"s"}})", Kind::notDesktopClient},
        {R"({"installed":{"client_id":"","client_secret":"s"},"web":{"client_id":"w","client_secret":"s"}})",
         Kind::malformed},
        {R"({"installed":{"client_id":"i","client_secret":""}})", Kind::malformed},
        {R"({"installed":{"client_id":"i"}})", Kind::malformed},
        {R"({"installed":{"client_id":"i","client_secret":7}})", Kind::malformed},
        {R"({"installed":"i"})", Kind::malformed},
        {R"({"installed":{"client_id":"i","client_secret":"s"},"web":[]})", Kind::malformed},
        {R"({})", Kind::malformed},
        {R"([])", Kind::malformed},
        {"<html>not json</html>", Kind::malformed},
        {"", Kind::malformed},
    };
    for (const auto& [bytes, kind] : cases) {
        EXPECT_EQ(parseFailure(bytes), kind) << bytes;
    }
    // Compared in full because these texts are shown to the user and tell how to get a usable
    // client.
    EXPECT_STREQ(
        GoogleOAuthClientFileError::malformed().what(),
        "The Google OAuth client file is not a client_secret JSON with an \"installed\" client_id and "
        "client_secret.");
    EXPECT_STREQ(
        GoogleOAuthClientFileError::notDesktopClient().what(),
        "This is a \"Web application\" OAuth client. Corvane needs a \"Desktop app\" client (Google Cloud "
        "console \u2192 APIs & Services \u2192 Credentials \u2192 Create credentials \u2192 OAuth client ID "
        "\u2192 Desktop app).");
}

TEST(GoogleOAuthConfigurationTest, InstallWritesTheGivenBytesPrivately) {
    testing::TemporaryDirectory root;
    // The odd spacing, the unknown field and the newline would all be lost or changed if the file
    // were written from the parsed values instead of the given bytes.
    const std::string bytes =
        "{ \"installed\": {\"client_id\":\"id\",\"client_secret\":\"sec\"}, \"extra\": 1 }\n";
    const auto configuration = GoogleOAuthConfiguration::install(bytes, StoragePaths{root.path()});
    const auto file = root / "config" / "google_oauth_client.json";
    EXPECT_EQ(configuration.clientId, "id");
    EXPECT_EQ(readFile(file), bytes);
    EXPECT_EQ(modeOf(root / "config"), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    // Both ways of loading must return what install returned, so callers can use its result
    // without reading the file again.
    EXPECT_EQ(GoogleOAuthConfiguration::load(StoragePaths{root.path()}), configuration);
    EXPECT_EQ(GoogleOAuthClients::load(StoragePaths{root.path()}).installed, configuration);
    // Only the client file is left in the folder: no temporary file survives.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "config"), {}), 1);
}

TEST(GoogleOAuthConfigurationTest, RefusedInstallLeavesTheOldClientFile) {
    testing::TemporaryDirectory root;
    const std::string good = R"({"installed":{"client_id":"old","client_secret":"s"}})";
    GoogleOAuthConfiguration::install(good, StoragePaths{root.path()});
    // A web client is refused during parsing, before the installed file is touched.
    EXPECT_THROW(GoogleOAuthConfiguration::install(R"({"web":{"client_id":"w","client_secret":"s"}})",
                                                   StoragePaths{root.path()}),
                 GoogleOAuthClientFileError);
    EXPECT_EQ(readFile(root / "config" / "google_oauth_client.json"), good);
}

TEST(GoogleOAuthConfigurationTest, MissingFileIsNoClientForClientsButAnErrorForOneConfiguration) {
    testing::TemporaryDirectory root;
    // Having no client is a normal state for the set, which lets a caller ask for a sign-in client
    // before one is installed.
    EXPECT_EQ(GoogleOAuthClients::load(StoragePaths{root.path()}), GoogleOAuthClients{});
    try {
        GoogleOAuthConfiguration::load(StoragePaths{root.path()});
        FAIL();
    } catch (const GoogleOAuthClientFileError& error) {
        const auto path = (root / "config" / "google_oauth_client.json").string();
        // The error carries the full path, and equality covers it as well as the kind.
        EXPECT_EQ(error, GoogleOAuthClientFileError::notInstalled(path));
        EXPECT_EQ(std::string(error.what()), "No Google OAuth client is installed at " + path + ".");
    }
    std::filesystem::create_directories(root / "config");
    // The temporary stream closes at the end of the statement, so the load below sees the complete
    // file. Only absence counts as no client, and this unusable one has to throw.
    std::ofstream(root / "config" / "google_oauth_client.json")
        << R"({"web":{"client_id":"w","client_secret":"s"}})";
    EXPECT_THROW(GoogleOAuthClients::load(StoragePaths{root.path()}), GoogleOAuthClientFileError);
}

TEST(GoogleOAuthConfigurationTest, UninstallIsIdempotent) {
    testing::TemporaryDirectory root;
    GoogleOAuthConfiguration::install(R"({"installed":{"client_id":"i","client_secret":"s"}})",
                                      StoragePaths{root.path()});
    GoogleOAuthConfiguration::uninstall(StoragePaths{root.path()});
    // The second call finds no file and must return normally.
    GoogleOAuthConfiguration::uninstall(StoragePaths{root.path()});
    EXPECT_FALSE(std::filesystem::exists(root / "config" / "google_oauth_client.json"));
}

TEST(GoogleOAuthConfigurationTest, ClientFileDataRoundTripsWithSlashesUnescaped) {
    const auto bytes = GoogleOAuthConfiguration::clientFileData("a/b.apps", "sec/ret ");
    ASSERT_TRUE(bytes);
    // JSON allows a slash to be written as \/, which would read back the same, so the raw bytes
    // are searched as well.
    EXPECT_NE(bytes->find("a/b.apps"), std::string::npos);
    const auto configuration = GoogleOAuthConfiguration::parseClientFile(*bytes);
    EXPECT_EQ(configuration.clientId, "a/b.apps");
    EXPECT_EQ(configuration.clientSecret, "sec/ret ");
    // A lone 0xff byte is not valid UTF-8 and can't be put into JSON, which gives an empty result
    // here instead of an exception.
    EXPECT_FALSE(GoogleOAuthConfiguration::clientFileData("\xff", "s"));
}

TEST(GoogleOAuthConfigurationTest, ClientLookupAndEndpointOverrides) {
    const auto configuration =
        GoogleOAuthConfiguration::parseClientFile(R"({"installed":{"client_id":"Id","client_secret":"s"}})");
    const GoogleOAuthClients clients{configuration};
    EXPECT_EQ(clients.client("Id"), configuration);
    // Client ids are compared exactly, including case.
    EXPECT_EQ(clients.client("id"), std::nullopt);
    EXPECT_EQ(GoogleOAuthClients{}.client("Id"), std::nullopt);

    // An absent override keeps the endpoint it stands for. On an empty set there is no client to
    // change, so the overrides are dropped and the result stays empty.
    const auto moved = clients.with("http://127.0.0.1:9/token", std::nullopt);
    EXPECT_EQ(moved.installed->tokenEndpoint, "http://127.0.0.1:9/token");
    EXPECT_EQ(moved.installed->revocationEndpoint, configuration.revocationEndpoint);
    EXPECT_EQ(GoogleOAuthClients{}.with("x", "y"), GoogleOAuthClients{});

    auto twoScopes = configuration;
    // Several scopes are joined by one space, the form OAuth requests use.
    twoScopes.scopes.push_back("openid");
    EXPECT_EQ(twoScopes.scopeString(), "https://www.googleapis.com/auth/gmail.readonly openid");
}

} // namespace
} // namespace corvane

namespace corvane {
namespace {

TEST(GoogleOAuthConfigurationInstallTest, FailedReplacementKeepsNoTemporaryFile) {
    testing::TemporaryDirectory root;
    const auto file = root / "config" / "google_oauth_client.json";
    // Renaming a file over a directory fails with EISDIR, which is where the "Is a directory" in
    // the message comes from. The bytes themselves are valid, so the failure comes after parsing.
    std::filesystem::create_directories(file); // something the rename cannot replace
    try {
        GoogleOAuthConfiguration::install(R"({"installed":{"client_id":"i","client_secret":"s"}})",
                                          StoragePaths{root.path()});
        FAIL();
    } catch (const SecretFileError& error) {
        EXPECT_EQ(error.message(), "Cannot install " + file.string() + ": Is a directory.");
    }
    // The one remaining entry is the directory made above, so the temporary file was removed on
    // the way out.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "config"), {}), 1);
}

TEST(GoogleOAuthTokenServiceDefaultTest, ReadsTheClientFileOfTheStorageRoot) {
    testing::TemporaryDirectory root;
    const char* previous = std::getenv("CORVANE_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("CORVANE_HOME", root.path().c_str(), 1);
    auto store = std::make_shared<InMemoryTokenStore>();

    EXPECT_EQ(GoogleOAuthTokenService::makeDefault(store)->signInClient(), std::nullopt);
    // Building the service only reads, so it must not create the config folder.
    EXPECT_FALSE(std::filesystem::exists(root / "config"));
    GoogleOAuthConfiguration::install(R"({"installed":{"client_id":"i","client_secret":"s"}})",
                                      StoragePaths{root.path()});
    // A second service is built because the client was installed after the first one had been
    // made.
    EXPECT_EQ(GoogleOAuthTokenService::makeDefault(store)->signInClient()->clientId, "i");
    std::ofstream(root / "config" / "google_oauth_client.json")
        << R"({"web":{"client_id":"w","client_secret":"s"}})";
    // An unusable client file shows up when the service is built, not at the first sign-in.
    EXPECT_THROW(GoogleOAuthTokenService::makeDefault(store), GoogleOAuthClientFileError);

    // A variable that was unset before is removed again, because an empty value is not the same as
    // none for later tests in this process.
    if (saved) {
        ::setenv("CORVANE_HOME", saved->c_str(), 1);
    } else {
        ::unsetenv("CORVANE_HOME");
    }
}

} // namespace
} // namespace corvane
