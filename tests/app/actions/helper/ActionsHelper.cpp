// The application's state and user actions in a process of their own, wired as corvane-desktop
// wires them but without windows, so a test can kill it at any moment and start it again:
//   tests-app-actions-helper start
//   tests-app-actions-helper create <label id> <output folder>
//   tests-app-actions-helper add-label <label id>
//   tests-app-actions-helper remove-account <account id>
// The storage root, Google's stand-in and the settings come from the environment, as for the
// program (CORVANE_HOME, CORVANE_GOOGLE_STAND_IN, XDG_CONFIG_HOME). Automatic sync stays paused,
// so only the launch work and the action sync. Each command starts the state, waits for the
// launch work, runs its action, waits until nothing is busy any more and exits: 0 when no error
// was reported, 1 (naming them) otherwise.
#include "app/actions/AccountActions.h"
#include "app/actions/SmartFolderActions.h"
#include "app/actions/UserActions.h"
#include "app/state/AppSettings.h"
#include "app/state/GoogleEndpointOverride.h"
#include "app/state/LaunchStatus.h"
#include "app/state/SyncController.h"
#include "app/state/WorkerPool.h"
#include "core/auth/TokenStores.h"
#include "core/rules/RuleToken.h"
#include "LeakSuppressions.h"
#include "tests/app/support/StateTestFixture.h"

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace corvane;
using testing::await;

constexpr std::chrono::minutes bound{5};

bool settle(LaunchStatus& state) {
    return testing::waitUntil(
        [&] {
            return state.sync().isStarted() && state.syncStatus().syncingMappingIds().empty() &&
                   state.syncStatus().writingFilesMappingIds().empty() &&
                   state.accounts().refreshingAccountIds().empty() &&
                   state.accounts().removingAccountIds().empty();
        },
        bound);
}

std::optional<LabelRecord> label(const LaunchStatus& state, const std::string& labelId) {
    for (const auto& [account, labels] : state.accounts().labelsByAccount()) {
        for (const auto& candidate : labels) {
            if (candidate.labelId == labelId) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

// The command's action; false (with a line on standard error) when it could not be run.
bool act(LaunchStatus& state, const std::vector<std::string>& command) {
    const std::string& name = command.at(0);
    if (name == "start") {
        return true;
    }
    if (name == "create" && command.size() == 3) {
        const auto first = label(state, command[1]);
        if (!first) {
            return false;
        }
        SmartFolderSettings settings;
        settings.label = *first;
        settings.ruleJSON = RuleToken::encodedRule({RuleToken(*first)});
        settings.outputFolder = std::filesystem::path(command[2]);
        return await(smartFolders(state).create(settings)).has_value();
    }
    if (name == "add-label" && command.size() == 2 && state.smartFolders().mappings().size() == 1) {
        const auto added = label(state, command[1]);
        return added &&
               await(state.actionRequests().addLabel(*added, state.smartFolders().mappings().front()));
    }
    if (name == "remove-account" && command.size() == 2) {
        for (const auto& account : state.accounts().accounts()) {
            if (account.id == command[1]) {
                await(accountActions(state).remove(account));
                return true;
            }
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(AppSettings::organisationName);
    QCoreApplication::setApplicationName(AppSettings::applicationName);
    const std::vector<std::string> command(argv + 1, argv + argc);
    const Environment environment = processEnvironment();
    const StorageLocation location = StorageLocation::resolve(environment);
    const auto google = GoogleEndpointOverride::fromEnvironment(environment);
    if (command.empty() || !google) {
        std::fprintf(stderr,
                     "usage: %s start|create|add-label|remove-account …, with CORVANE_HOME and %s set\n",
                     argv[0], GoogleEndpointOverride::variable);
        return 2;
    }

    AppSettings settings;
    settings.setSyncPaused(true);
    WorkerPool workers;
    auto state = std::make_unique<LaunchStatus>(
        settings, workers, TokenStores::makeDefault(location, false),
        LaunchEnvironment{.variables = environment,
                          .gmailFactory = GoogleEndpointOverride::gmailFactory(*google, location)});
    userActions(*state);
    state->actionRequests().setUserActionPorts({.google = *google});

    await(state->launchWork().start());
    bool done = settle(*state) && act(*state, command) && settle(*state);
    if (!done) {
        std::fprintf(stderr, "%s did not run to its end\n", command[0].c_str());
    }
    for (const auto& error : state->notifications().notificationCentre().errors()) {
        std::fprintf(stderr, "reported: %s: %s\n", error.title.c_str(), error.detail.value_or("").c_str());
        done = false;
    }
    workers.pool().waitForDone();
    state.reset();
    return done ? 0 : 1;
}
