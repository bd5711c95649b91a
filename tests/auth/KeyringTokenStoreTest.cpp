#include "core/auth/KeyringTokenStore.h"

#include "core/auth/FileTokenStore.h"
#include "core/auth/KeyringOrFileTokenStore.h"
#include "core/auth/OAuthError.h"
#include "core/auth/TokenStores.h"
#include "tests/auth/PrivateKeyringSession.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <functional>
#include <memory>

namespace corvane {
namespace {

class KeyringTokenStoreTest : public ::testing::Test {
protected:
    // One session for the whole run: libsecret keeps its first connection to the bus for the
    // process's life, so a second session (a repeated run) would never be reached.
    static void SetUpTestSuite() {
        if (!session) {
            session = std::make_unique<testing::PrivateKeyringSession>();
        }
    }

    void SetUp() override {
        if (!session->available()) {
            GTEST_SKIP() << "no private Secret Service for the keyring tests: " << session->problem();
        }
    }

    static std::unique_ptr<testing::PrivateKeyringSession> session;
};

std::unique_ptr<testing::PrivateKeyringSession> KeyringTokenStoreTest::session;

TEST_F(KeyringTokenStoreTest, SavesReadsReplacesAndDeletes) {
    KeyringTokenStore store("dev.marrowby.Corvane.test.oauth");
    EXPECT_EQ(store.read("google:never@example.com"), std::nullopt);
    store.remove("google:never@example.com");

    store.save("first", "google:ada@example.com");
    store.save("second", "google:ada@example.com");
    store.save("other", "google:grace@example.com");
    EXPECT_EQ(store.read("google:ada@example.com"), "second");
    EXPECT_EQ(KeyringTokenStore("dev.marrowby.Corvane.test.oauth").read("google:grace@example.com"), "other");

    // One item per reference, however often it was saved.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"),
                        const_cast<char*>("dev.marrowby.Corvane.test.oauth"));
    g_hash_table_insert(attributes, const_cast<char*>("account"),
                        const_cast<char*>("google:ada@example.com"));
    GError* error = nullptr;
    GList* items = secret_service_search_sync(
        nullptr, nullptr, attributes, static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL), nullptr, &error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(g_list_length(items), 1u);
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);

    store.remove("google:ada@example.com");
    EXPECT_EQ(store.read("google:ada@example.com"), std::nullopt);
    EXPECT_EQ(store.read("google:grace@example.com"), "other");
}

TEST_F(KeyringTokenStoreTest, ServicesDoNotSeeEachOthersItems) {
    KeyringTokenStore mine("dev.marrowby.Corvane.oauth");
    KeyringTokenStore other("dev.marrowby.Corvane.other.oauth");
    mine.save("mine", "google:ada@example.com");
    EXPECT_EQ(other.read("google:ada@example.com"), std::nullopt);
    other.remove("google:ada@example.com");
    EXPECT_EQ(mine.read("google:ada@example.com"), "mine");
    EXPECT_EQ(KeyringTokenStore::defaultService(), "dev.marrowby.Corvane.oauth");
}

TEST_F(KeyringTokenStoreTest, IllFormedBytesReadBackRepaired) {
    KeyringTokenStore store("dev.marrowby.Corvane.test.oauth");
    store.save(std::string("ok\xff!"), "google:bytes@example.com");
    EXPECT_EQ(store.read("google:bytes@example.com"), "ok\ufffd!");
}

TEST_F(KeyringTokenStoreTest, DefaultStoreIsTheKeyringWhereASecretServiceAnswers) {
    EXPECT_TRUE(KeyringTokenStore::isAvailable());
    testing::TemporaryDirectory root;
    const auto store =
        TokenStores::makeDefault(StorageLocation{root.path(), StorageLocation::Source::environment});
    EXPECT_NE(dynamic_cast<KeyringOrFileTokenStore*>(store.get()), nullptr);
}

TEST_F(KeyringTokenStoreTest, ALockedKeyringIsNeverTakenForASignedOutAccount) {
    const struct {
        const char* name;
        std::function<bool()> lock;
    } cases[] = {
        {"locked while running",
         [] {
             session->lock();
             return true;
         }},
        {"locked from the start", [] { return session->restartLocked(); }},
    };
    testing::TemporaryDirectory root;
    const auto application =
        TokenStores::makeDefault(StorageLocation{root.path(), StorageLocation::Source::environment});
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        KeyringTokenStore store("dev.marrowby.Corvane.test.oauth");
        store.save("tokens", "google:locked@example.com");
        application->save("application tokens", "google:app@example.com");
        ASSERT_TRUE(testCase.lock()) << session->problem();
        const int promptsBefore = session->promptsAsked();
        // The keyring asks its prompter to unlock; the stand-in refuses, as a user who cancels.
        for (TokenStore* locked : {static_cast<TokenStore*>(&store), application.get()}) {
            try {
                (void)locked->read(locked == &store ? "google:locked@example.com" : "google:app@example.com");
                ADD_FAILURE() << "a locked item read as no item";
            } catch (const OAuthError& error) {
                EXPECT_EQ(error.kind(), OAuthError::Kind::keyringLocked);
                EXPECT_NE(std::string(error.what()).find("Unlock it"), std::string::npos) << error.what();
            }
        }
        EXPECT_GE(session->promptsAsked(), promptsBefore + 2);
        // Unlocked by hand, the next read has the tokens: no new sign-in.
        ASSERT_TRUE(session->unlock());
        EXPECT_EQ(store.read("google:locked@example.com"), "tokens");
        EXPECT_EQ(application->read("google:app@example.com"), "application tokens");
        store.remove("google:locked@example.com");
        application->remove("google:app@example.com");
    }
}

TEST_F(KeyringTokenStoreTest, TokensTheKeyringCannotStoreGoToTheSealedFile) {
    testing::TemporaryDirectory root;
    const auto store =
        TokenStores::makeDefault(StorageLocation{root.path(), StorageLocation::Source::environment});
    FileTokenStore file(root / "config" / "oauth_tokens.json");
    KeyringTokenStore keyring;

    session->lock();
    store->save("while locked", "google:fallback@example.com");
    EXPECT_EQ(file.read("google:fallback@example.com"), "while locked");
    EXPECT_EQ(store->read("google:fallback@example.com"), "while locked");

    // Once the keyring stores again, the tokens move back into it.
    ASSERT_TRUE(session->unlock());
    store->save("unlocked", "google:fallback@example.com");
    EXPECT_EQ(file.read("google:fallback@example.com"), std::nullopt);
    EXPECT_EQ(keyring.read("google:fallback@example.com"), "unlocked");
    EXPECT_EQ(store->read("google:fallback@example.com"), "unlocked");

    store->remove("google:fallback@example.com");
    EXPECT_EQ(store->read("google:fallback@example.com"), std::nullopt);
}

TEST(TokenStoresTest, SealedFileWhereNoSecretServiceAnswers) {
    testing::TemporaryDirectory root;
    const auto store =
        TokenStores::makeDefault(StorageLocation{root.path(), StorageLocation::Source::environment}, false);
    const auto* file = dynamic_cast<FileTokenStore*>(store.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->url(), root / "config" / "oauth_tokens.json");
}

} // namespace
} // namespace corvane
