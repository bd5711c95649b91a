// Fills a development storage root (CORVANE_HOME) for `make run`: the built-in demo account
// with its labels, one Smart Folder over its "Invoices" label writing Markdown files into
// "Demo Invoices" under the root, and that folder's demo messages stored once through the sync
// engine, so the application's launch writes the files at once. Nothing goes to Google.
// A root that was seeded before is left as it is.
#include "core/auth/FileTokenStore.h"
#include "core/gmail/FakeGmailService.h"
#include "core/services/FakeDevelopmentSeeder.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/AppDatabase.h"
#include "core/storage/DatabaseFactory.h"
#include "core/storage/MappingRepository.h"
#include "core/storage/StoragePaths.h"
#include "core/sync/GmailSyncEngine.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>

int main() {
    using namespace corvane;
    const Environment environment = processEnvironment();
    if (!environment.contains(std::string(StorageLocation::homeEnvironmentVariable))) {
        std::fprintf(stderr, "corvane-dev-seed: set CORVANE_HOME to the development storage root.\n");
        return 2;
    }
    try {
        const StoragePaths paths{StorageLocation::resolve(environment).root};
        paths.ensureExists();
        const AppDatabase database(paths.databaseURL().string(), DatabaseFactory::makeMigrator());
        const std::string demoAccount(FakeGmailService::accountId);
        if (AccountRepository(database.dbPool()).fetch(demoAccount)) {
            return 0;
        }

        const auto now = std::chrono::system_clock::now();
        auto gmail = std::make_shared<FakeGmailService>(demoAccount, 2);
        const FakeDevelopmentSeeder seeder(database.dbPool(),
                                           std::make_shared<FileTokenStore>(paths.tokenStoreURL()), gmail);
        seeder.installFakeAccount(now);
        MappingRecord folder = seeder.createMapping("Label_Invoices", "Demo Invoices", std::nullopt, now);
        const std::filesystem::path output = paths.root / "Demo Invoices";
        createPrivateDirectories(output);
        folder.layout = toString(MappingLayout::markdownFiles);
        folder.outputPath = output.string();
        MappingRepository(database.dbPool()).upsert(folder);

        GmailSyncEngine(database.dbPool(), gmail).sync(folder, now);
        std::printf(
            "corvane-dev-seed: seeded %s with the demo account and \"Demo Invoices\" writing into %s\n",
            paths.root.c_str(), output.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "corvane-dev-seed: %s\n", error.what());
        return 1;
    }
}
