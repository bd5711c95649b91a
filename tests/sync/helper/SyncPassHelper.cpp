// One history pass of an account in a process of its own, so a test can kill it at any moment:
//   tests-sync-pass-helper <database file> <Gmail base URL> <account id>
#include "core/gmail/FixedTokenProvider.h"
#include "core/gmail/GmailAPIClient.h"
#include "core/gmail/RealGmailService.h"
#include "core/platform/HttpClient.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/sync/GmailSyncEngine.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
    using namespace corvane;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <database file> <Gmail base URL> <account id>\n", argv[0]);
        return 2;
    }
    try {
        const AppDatabase database(argv[1], DatabaseFactory::makeMigrator());
        FixedTokenProvider tokens("test-access-token");
        const GmailAPIClient client(tokens, HttpClient::shared(), argv[2], GmailAPIRetryPolicy::standard(),
                                    SystemClock::shared(), SystemGmailAPIRandomSource::shared());
        auto gmail =
            std::make_shared<RealGmailService>(std::shared_ptr<const GmailAPIClient>(&client, [](auto*) {}));
        const auto account = AccountRepository(database.dbPool()).fetch(argv[3]);
        if (!account) {
            std::fprintf(stderr, "no account %s\n", argv[3]);
            return 2;
        }
        GmailSyncEngine(database.dbPool(), gmail).applyHistory(*account, std::chrono::system_clock::now());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pass failed: %s\n", error.what());
        return 1;
    }
    return 0;
}
