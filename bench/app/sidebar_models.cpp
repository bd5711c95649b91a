// Rebuilding the sidebar's rows and the account pane's label grid for 3 accounts with 500
// labels each and 200 Smart Folders (goal: under 20 ms each).
#include "app/ui/sidebar/AccountDetailContent.h"
#include "app/ui/sidebar/LabelGridModel.h"
#include "app/ui/sidebar/RootSelectionModel.h"
#include "app/ui/sidebar/SidebarModel.h"
#include "core/model/MappingRule.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace corvane;

struct Data {
    std::vector<AccountRecord> accounts;
    std::vector<LabelRecord> labels; // of the first account
    std::vector<MappingRecord> mappings;
};

const Data& data() {
    static const Data made = [] {
        Data data;
        for (int account = 0; account < 3; ++account) {
            const std::string id = "account-" + std::to_string(account) + "@example.org";
            data.accounts.push_back({.id = id,
                                     .email = id,
                                     .oauthTokenRef = {},
                                     .lastHistoryId = {},
                                     .createdAt = 0,
                                     .updatedAt = 0,
                                     .signedOutAt = {}});
        }
        for (int label = 0; label < 500; ++label) {
            data.labels.push_back({data.accounts[0].id, "Label_" + std::to_string(label),
                                   "Label " + std::to_string(label), label < 12 ? "system" : "user",
                                   "#1a2b3c"});
        }
        for (int folder = 0; folder < 200; ++folder) {
            MappingRecord mapping;
            mapping.id = "folder-" + std::to_string(folder);
            mapping.displayName = "Folder " + std::to_string((folder * 7919) % 200);
            mapping.createdAt = folder;
            mapping.ruleJSON = MappingRule::encoded({MappingRuleToken::label(
                "Label_" + std::to_string(folder * 2), data.accounts[folder % 3].id)});
            data.mappings.push_back(std::move(mapping));
        }
        return data;
    }();
    return made;
}

void rebuildSidebar(benchmark::State& state) {
    const Data& fixture = data();
    for (auto _ : state) {
        RootSelectionModel root({});
        root.setStorageReady(true);
        root.setMappings(fixture.mappings);
        root.setAccounts(fixture.accounts);
        SidebarModel::Inputs inputs{.tree = root.tree(),
                                    .accounts = fixture.accounts,
                                    .mappingIds = {},
                                    .unsavedIds = {},
                                    .busyIds = {},
                                    .newFolderName = {},
                                    .accountAttention = {},
                                    .folderAttention = {},
                                    .canCreateSmartFolder = true,
                                    .storageReady = true,
                                    .hasOAuthClient = true};
        for (const MappingRecord& mapping : fixture.mappings) {
            inputs.mappingIds.insert(mapping.id);
        }
        SidebarModel model;
        model.rebuild(std::move(inputs));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(rebuildSidebar)->Unit(benchmark::kMillisecond);

void rebuildLabelGrid(benchmark::State& state) {
    const Data& fixture = data();
    LabelGridModel model;
    for (auto _ : state) {
        model.setContent(AccountDetailContent::of(fixture.accounts[0].id, fixture.labels, fixture.mappings));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(rebuildLabelGrid)->Unit(benchmark::kMillisecond);

} // namespace
