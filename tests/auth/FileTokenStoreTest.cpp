/*
 * Exercises a token store that keeps its entries encrypted in one file beside a lock file and a
 * key, checking the bytes, names and modes on disk as well as the values read back. Each test
 * starts from the fixture's empty temporary root, and the stores it builds share nothing but the
 * files there, so a second instance shows what really reached the disk. Several tests swap or
 * spoil those files between calls and hand the next call to failure(), which turns the thrown
 * error into its kind. The message it keeps belongs to the latest failing call, so message checks
 * must directly follow the call they are about.
 */
#include "core/auth/FileTokenStore.h"

#include "core/platform/Base64.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace corvane {
namespace {

using Kind = FileTokenStoreError::Kind;

// A file that can't be opened gives an empty string, just as an empty file does, so a comparison
// with "" can't tell the two apart.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

// Replaces whatever was there. The stream is a temporary destroyed at the end of the statement, so
// the bytes are flushed before the next line hands the file to a store.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The struct starts zeroed, so a failed stat yields 0, which matches neither 0600 nor 0700. The
// mask drops the file type bits.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat info{};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// Directory iteration has no defined order, so the names are sorted to compare with a fixed list.
// A missing folder throws.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FileTokenStoreTest : public ::testing::Test {
protected:
    std::filesystem::path tokenFile() const { return root / "config" / "oauth_tokens.json"; }
    std::filesystem::path keyFile() const { return root / "config" / "oauth_tokens.key"; }
    // The source decides what a missing key means: with generated the store makes the key on the
    // first save, while with keyFile, as in storeWithKey, a missing key is an error.
    FileTokenStore generatedStore() const {
        return FileTokenStore(tokenFile(), TokenKeyLocation{keyFile(), TokenKeyLocation::Source::generated});
    }
    FileTokenStore storeWithKey(const std::filesystem::path& key) const {
        return FileTokenStore(tokenFile(), TokenKeyLocation{key, TokenKeyLocation::Source::keyFile});
    }

    // Other exception types pass through and fail the test. When nothing is thrown, the returned
    // kind may happen to equal the expected one, but ADD_FAILURE has already failed the test.
    Kind failure(const std::function<void()>& call) {
        try {
            call();
        } catch (const FileTokenStoreError& error) {
            // Copied into a string because the error object is gone once the handler ends.
            lastMessage = error.what();
            return error.kind();
        }
        ADD_FAILURE() << "no FileTokenStoreError";
        return Kind::damaged;
    }

    testing::TemporaryDirectory root;
    std::string lastMessage;
};

TEST_F(FileTokenStoreTest, FirstSaveCreatesThePrivateKeyAndSealedFile) {
    auto store = generatedStore();
    // Reading and removing on an untouched root may create the private folder and the lock file,
    // but neither a key nor a token file, as there is nothing to seal yet.
    EXPECT_EQ(store.read("google:a"), std::nullopt);
    store.remove("google:a");
    EXPECT_EQ(namesIn(root / "config"), (std::vector<std::string>{"oauth_tokens.json.lock"}));
    EXPECT_EQ(modeOf(root / "config"), 0700u);

    store.save("{\"accessToken\":\"secret-access\"}", "google:a");
    EXPECT_EQ(namesIn(root / "config"),
              (std::vector<std::string>{"oauth_tokens.json", "oauth_tokens.json.lock", "oauth_tokens.key"}));
    EXPECT_EQ(modeOf(tokenFile()), 0600u);
    EXPECT_EQ(modeOf(keyFile()), 0600u);
    EXPECT_EQ(modeOf(root / "config" / "oauth_tokens.json.lock"), 0600u);

    const std::string keyText = readFile(keyFile());
    // 32 key bytes make 11 base64 groups of 4 characters, so 44 characters, and the closing
    // newline is the 45th.
    ASSERT_EQ(keyText.size(), 45u);
    EXPECT_EQ(keyText.back(), '\n');
    const auto key = base64::decode(keyText.substr(0, 44));
    ASSERT_TRUE(key);
    // The key identifier is expected to be the first 8 bytes of the SHA-256 of the decoded key,
    // not of its base64 text, written as 16 lower-case hex digits.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key->data()), key->size(), digest);
    char expectedId[17];
    for (int index = 0; index < 8; ++index) {
        // Each call writes two digits and a terminator that the next call overwrites. The last one
        // starts at 14 and ends at index 16, which fills the 17 characters exactly.
        std::snprintf(expectedId + 2 * index, 3, "%02x", digest[index]);
    }

    const std::string sealed = readFile(tokenFile());
    EXPECT_EQ(sealed.find("secret-access"), std::string::npos);
    // The saved value is itself JSON text, so it sits escaped inside the map: 13 bytes before it,
    // 35 for the escaped value and 2 after it make 50. With nonce and tag the sealed part must
    // hold 12 + 50 + 16 = 78 bytes.
    const auto envelope = nlohmann::json::parse(sealed);
    EXPECT_EQ(envelope["format"], "corvane-tokens-aes256gcm-v1");
    EXPECT_EQ(envelope["keyId"], expectedId);
    // 12-byte nonce, the ciphertext and the 16-byte tag.
    EXPECT_EQ(base64::decode(envelope["sealed"].get<std::string>())->size(),
              12 + std::string(R"({"google:a":"{\"accessToken\":\"secret-access\"}"})").size() + 16);

    // A new instance has no key in memory, so this read depends on the key file.
    EXPECT_EQ(generatedStore().read("google:a"), "{\"accessToken\":\"secret-access\"}");
}

TEST_F(FileTokenStoreTest, WritesOnlyWhatChangesAndSealsWithFreshNonces) {
    auto store = generatedStore();
    store.save("v1", "google:a");
    const std::string first = readFile(tokenFile());
    // Saving an equal value or removing an absent entry must not write. Since a new sealing would
    // give different bytes, an unchanged file proves that none took place.
    store.save("v1", "google:a");
    store.remove("google:missing");
    EXPECT_EQ(readFile(tokenFile()), first);

    // Going to v2 and back gives the same plaintext under the same key, so a different sealed text
    // can only come from a new nonce. Reusing a nonce with one key would break GCM.
    store.save("v2", "google:a");
    store.save("v1", "google:a");
    const std::string again = readFile(tokenFile());
    const auto before = nlohmann::json::parse(first);
    const auto after = nlohmann::json::parse(again);
    EXPECT_EQ(before["keyId"], after["keyId"]);
    EXPECT_NE(before["sealed"], after["sealed"]);

    // Removing the last entry keeps the token file, so the three names left are the tokens, the
    // lock and the key.
    store.remove("google:a");
    EXPECT_EQ(store.read("google:a"), std::nullopt);
    // No temporary file is ever left behind.
    EXPECT_EQ(namesIn(root / "config").size(), 3u);
}

TEST_F(FileTokenStoreTest, PlainFilesAreSealedOnFirstAccess) {
    writeFile(tokenFile(), R"({"google:a":"tokens-a","google:b":"tokens-b"})");
    auto store = generatedStore();
    EXPECT_EQ(store.read("google:a"), "tokens-a");
    // The read above has already rewritten the plain map in sealed form, and the next read must
    // find the second entry in it.
    EXPECT_EQ(nlohmann::json::parse(readFile(tokenFile()))["format"], "corvane-tokens-aes256gcm-v1");
    EXPECT_EQ(store.read("google:b"), "tokens-b");

    // Sealing on a read is best effort: without a usable key the read still answers.
    const std::string plain = R"({"google:a":"tokens-a"})";
    writeFile(tokenFile(), plain);
    EXPECT_EQ(storeWithKey(root / "missing.key").read("google:a"), "tokens-a");
    EXPECT_EQ(readFile(tokenFile()), plain);

    // An empty plain file stays as it is: nothing to protect, no key made.
    writeFile(tokenFile(), "{}");
    // The key made earlier in this test has to go first, or the last check would say nothing about
    // whether an empty map creates one.
    std::filesystem::remove(keyFile());
    auto empty = generatedStore();
    EXPECT_EQ(empty.read("google:a"), std::nullopt);
    empty.remove("google:a");
    EXPECT_EQ(readFile(tokenFile()), "{}");
    EXPECT_FALSE(std::filesystem::exists(keyFile()));
}

TEST_F(FileTokenStoreTest, KeyProblemsHaveTheirOwnErrors) {
    generatedStore().save("v", "google:a");

    // Another key: wrongKey, naming the key and where it came from.
    const auto otherKey = root / "other.key";
    // 32 raw bytes are a valid key, so the error must be wrongKey and not invalidKey.
    writeFile(otherKey, std::string(32, 'k'));
    EXPECT_EQ(failure([&] { storeWithKey(otherKey).read("google:a"); }), Kind::wrongKey);
    EXPECT_EQ(lastMessage,
              "The token file " + tokenFile().string() + " was encrypted with another key than " +
                  otherKey.string() +
                  " (CORVANE_TOKEN_KEY_FILE). Use the key it was saved with, or move the token file "
                  "aside and sign in again with `corvane auth login`.");

    // The generated key deleted: keyMissing, and no new key is made over the sealed tokens.
    const std::string sealed = readFile(tokenFile());
    // Saving fails here even for a new entry, because a fresh key would leave the entries already
    // in the file unreadable.
    std::filesystem::remove(keyFile());
    EXPECT_EQ(failure([&] { generatedStore().read("google:a"); }), Kind::keyMissing);
    EXPECT_EQ(failure([&] { generatedStore().save("w", "google:b"); }), Kind::keyMissing);
    EXPECT_EQ(failure([&] { generatedStore().remove("google:a"); }), Kind::keyMissing);
    EXPECT_FALSE(std::filesystem::exists(keyFile()));
    EXPECT_EQ(readFile(tokenFile()), sealed);
    EXPECT_EQ(lastMessage,
              "The token file " + tokenFile().string() + " is encrypted, but its key " + keyFile().string() +
                  " is missing. Restore the key, or move the token file aside and sign in again with "
                  "`corvane auth login`.");
}

TEST_F(FileTokenStoreTest, DamagedFilesAreRefusedAndLeftAlone) {
    auto store = generatedStore();
    store.save("v", "google:a");
    auto envelope = nlohmann::json::parse(readFile(tokenFile()));
    std::string box = *base64::decode(envelope["sealed"].get<std::string>());
    // Byte 20 lies past the 12-byte nonce and inside the 16 bytes of ciphertext, so one flipped
    // bit must fail the GCM tag check.
    box[20] = static_cast<char>(box[20] ^ 0x01);
    auto flipped = envelope;
    flipped["sealed"] = base64::encode(box);
    auto notBase64 = envelope;
    notBase64["sealed"] = "***";
    auto tooShort = envelope;
    // Five bytes can't hold even the nonce and the tag, which take 28.
    tooShort["sealed"] = base64::encode("short");
    auto otherFormat = envelope;
    otherFormat["format"] = "corvane-tokens-aes256gcm-v2";
    auto noSealed = envelope;
    noSealed.erase("sealed");

    // The first four are no valid plain map either: empty, not JSON, an array, and a value that
    // isn't a string. The others each change one part of a good envelope.
    const std::vector<std::string> damaged = {
        "",
        "not json",
        "[]",
        R"({"google:a":7})",
        flipped.dump(),
        notBase64.dump(),
        tooShort.dump(),
        otherFormat.dump(),
        noSealed.dump(),
    };
    // One store serves all rounds, so it has to look at the file on every call and may not answer
    // from what it saved earlier. Saving goes first, as a save that treated damage as an empty
    // store would overwrite the file.
    for (const auto& contents : damaged) {
        writeFile(tokenFile(), contents);
        EXPECT_EQ(failure([&] { store.save("w", "google:b"); }), Kind::damaged) << contents;
        EXPECT_EQ(failure([&] { store.read("google:a"); }), Kind::damaged) << contents;
        EXPECT_EQ(readFile(tokenFile()), contents);
    }
    EXPECT_EQ(lastMessage, "The token file " + tokenFile().string() +
                               " is damaged. Move it aside, then sign in again with `corvane auth login`.");
}

TEST_F(FileTokenStoreTest, KeyIdentifierOnlyChoosesTheMessage) {
    auto store = generatedStore();
    store.save("v", "google:a");
    auto envelope = nlohmann::json::parse(readFile(tokenFile()));
    // The identifier is false but the key is right, and the read still succeeds. So the identifier
    // neither blocks decryption nor is covered by the authentication tag.
    envelope["keyId"] = "0000000000000000";
    writeFile(tokenFile(), envelope.dump());
    EXPECT_EQ(generatedStore().read("google:a"), "v");
}

TEST_F(FileTokenStoreTest, KeyFileForms) {
    const auto key = root / "keys" / "token.key";
    // These 32 characters are also valid base64, which would decode to only 24 bytes, so the raw
    // length has to be tested first.
    const std::string raw = "0123456789abcdef0123456789ABCDEF"; // printable, yet taken raw
    for (const std::string& contents :
         {raw, base64::encode(raw) + "\n", "  " + base64::encode(raw) + "\r\n"}) {
        writeFile(key, contents);
        // The file from the previous round must go, so that each form of the key seals a file of
        // its own.
        std::filesystem::remove(tokenFile());
        storeWithKey(key).save("v", "google:a");
        // The same key is now written raw. Reading succeeds only if the form used for the save
        // decoded to exactly these 32 bytes.
        writeFile(key, raw);
        EXPECT_EQ(storeWithKey(key).read("google:a"), "v") << contents;
    }
    // 31 bytes also encode to 44 characters, so the decoded size has to be checked, not the length
    // of the text. Blanks are allowed around the base64 but not inside it.
    for (const std::string& contents :
         {base64::encode(std::string(16, 'x')), base64::encode(std::string(31, 'x')),
          base64::encode(raw).insert(10, " "), std::string("")}) {
        writeFile(key, contents);
        EXPECT_EQ(failure([&] { storeWithKey(key).save("v", "google:b"); }), Kind::invalidKey) << contents;
    }
    EXPECT_EQ(lastMessage,
              "The token key " + key.string() +
                  " (CORVANE_TOKEN_KEY_FILE) can't be read, or doesn't hold a 256-bit key (32 bytes, raw "
                  "or base64).");
    std::filesystem::remove(key);
    EXPECT_EQ(failure([&] { storeWithKey(key).save("v", "google:b"); }), Kind::invalidKey);
}

TEST_F(FileTokenStoreTest, KeyLocationResolution) {
    const auto file = tokenFile();
    const auto credentials = root / "credentials";
    const TokenKeyLocation generated{root / "config" / "oauth_tokens.key",
                                     TokenKeyLocation::Source::generated};
    EXPECT_EQ(TokenKeyLocation::resolve(file, {}), generated);
    // An empty variable counts as unset. A named path is taken without checking that it exists, so
    // a wrong one surfaces as invalidKey when the store uses it.
    EXPECT_EQ(TokenKeyLocation::resolve(file, {{"CORVANE_TOKEN_KEY_FILE", ""}}), generated);
    EXPECT_EQ(TokenKeyLocation::resolve(file, {{"CORVANE_TOKEN_KEY_FILE", "/nowhere/key"}}),
              (TokenKeyLocation{"/nowhere/key", TokenKeyLocation::Source::keyFile}));
    // The credentials directory alone isn't enough: until the key file exists in it, the generated
    // location is used.
    EXPECT_EQ(TokenKeyLocation::resolve(file, {{"CREDENTIALS_DIRECTORY", credentials.string()}}), generated);
    writeFile(credentials / "corvane-token-key", std::string(32, 'c'));
    const TokenKeyLocation credential{credentials / "corvane-token-key",
                                      TokenKeyLocation::Source::credential};
    EXPECT_EQ(TokenKeyLocation::resolve(file, {{"CREDENTIALS_DIRECTORY", credentials.string()}}), credential);
    EXPECT_EQ(credential.description(),
              (credentials / "corvane-token-key").string() + " (systemd credential)");
    EXPECT_EQ(generated.description(), generated.url.string());
    // With both variables set the explicit key file wins, although the credential exists and /k
    // need not.
    EXPECT_EQ(TokenKeyLocation::resolve(
                  file, {{"CORVANE_TOKEN_KEY_FILE", "/k"}, {"CREDENTIALS_DIRECTORY", credentials.string()}})
                  .source,
              TokenKeyLocation::Source::keyFile);
}

TEST_F(FileTokenStoreTest, SeparateStoresOnOneFileNeverLoseAWrite) {
    // The key and the sealed file exist before the threads start, so the writers compete over
    // updates, not over making the key.
    generatedStore().save("seed", "google:seed");
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 4; ++writer) {
        writers.emplace_back([this, writer] {
            // A store for each thread means that no lock held in memory can order the writes. All
            // entries share one sealed blob, so a save that read it before another save finished
            // would drop that save's entry.
            auto store = generatedStore();
            for (int round = 0; round < 10; ++round) {
                store.save("v", "google:" + std::to_string(writer) + "-" + std::to_string(round));
            }
        });
    }
    for (auto& thread : writers) {
        thread.join();
    }
    auto store = generatedStore();
    // All 40 entries must be there, 10 from each of the 4 writers.
    for (int writer = 0; writer < 4; ++writer) {
        for (int round = 0; round < 10; ++round) {
            EXPECT_EQ(store.read("google:" + std::to_string(writer) + "-" + std::to_string(round)), "v");
        }
    }
}

} // namespace
} // namespace corvane
