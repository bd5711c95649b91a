/*
 * Builds a running program state whose Google and Gmail traffic stays on local servers. The
 * constructor finishes any pending pool work, puts its own launch environment and fake ports into
 * a new state, and starts it. A sign-in then goes through the fake browser: its address is
 * recorded, and a background task visits the redirect and keeps the resulting page. The token
 * store, ports and launch environment stay in the fixture, so that a second run can be built from
 * the same ones. One mutex guards the recorded redirects and the pending pages.
 */
#include "tests/app/actions/ActionsTestFixture.h"

#include "app/actions/SmartFolderActions.h"
#include "app/actions/UserActions.h"
#include "app/state/SyncController.h"
#include "core/auth/StoredOAuthTokens.h"
#include "core/gmail/FakeGmailService.h"
#include "core/gmail/GmailQuotaPacer.h"
#include "core/gmail/RealGmailService.h"
#include "core/rules/RuleToken.h"
#include "core/storage/AccountRepository.h"
#include "core/storage/ActivityEventRepository.h"
#include "tests/auth/BrowserStandIn.h"

#include <QUrl>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

#include <fstream>

namespace corvane::testing {

// The value comes back with its percent escapes decoded, so a redirect address nested in a query
// can be used directly. A name that is not there gives an empty string.
std::string queryItem(const std::string& url, const std::string& name) {
    return QUrlQuery(QUrl(QString::fromStdString(url)))
        .queryItemValue(QString::fromStdString(name), QUrl::FullyDecoded)
        .toStdString();
}

// The two dates name the same moment: 1,700,000,000,000 ms is 14 Nov 2023 22:13:20 UTC. Id,
// thread, subject and body all derive from `id`, so mail("7", ...) is in thread "t-7" with the
// body "Body of 7".
TestMailMessage mail(const std::string& id, const std::string& labelId) {
    TestMailMessage message;
    message.id = id;
    message.threadId = "t-" + id;
    message.labelIds = {labelId};
    message.internalDateMs = 1'700'000'000'000;
    message.from = "Bob <bob@example.com>";
    message.to = "ada@example.com";
    message.subject = "Mail " + id;
    message.date = "Tue, 14 Nov 2023 22:13:20 +0000";
    message.textBody = "Body of " + id;
    return message;
}

ActionsTestFixture::ActionsTestFixture(std::string gmailAddress, std::shared_ptr<TokenStore> tokens,
                                       std::optional<std::filesystem::path> storageRoot)
    : StateTestFixture(std::move(storageRoot)), gmail(std::move(gmailAddress)) {
    const std::filesystem::path storagePath = root();
    const std::string tokenEndpoint = google.configuration().tokenEndpoint;
    const std::string revocationEndpoint = google.configuration().revocationEndpoint;
    LaunchEnvironment launch = environment();
    // The factory captures copies and not the fixture itself. It loads the client file from the
    // storage root whenever it is called, so a later call sees a client installed since.
    launch.gmailFactory =
        [storageRoot = storagePath, tokenEndpoint, revocationEndpoint,
         base = gmail.baseURL()](std::shared_ptr<TokenStore> store) -> std::shared_ptr<GmailService> {
        auto clients =
            GoogleOAuthClients::load(StoragePaths{storageRoot}).with(tokenEndpoint, revocationEndpoint);
        auto tokens = std::make_shared<GoogleOAuthTokenService>(
            clients, std::move(store), std::make_shared<HttpTokenEndpointRequester>(),
            GoogleOAuthTokenService::gmailProfileEmail(base));
        auto client = std::make_shared<const GmailAPIClient>(
            *tokens, HttpClient::shared(), base, GmailAPIRetryPolicy{1, 0.001, 0.001}, SystemClock::shared(),
            SystemGmailAPIRandomSource::shared());
        // The client is built from `*tokens` first, because this line moves the pointer away.
        return std::make_shared<RealGmailService>(std::move(client), std::move(tokens));
    };
    // The pool must be idle before `state` is assigned below, since the assignment destroys
    // whatever state was held and a running task could still be using it.
    workers.pool().waitForDone();
    launchEnvironment_ = launch;
    // These are plain pointers to fixture members, so a state holding the ports must not use them
    // after the fixture is gone. Navigation and main windows are null here.
    ports_ = {.browser = &browser,
              .fileManager = &fileManager,
              .folderChooser = &folderChooser,
              .alerts = &alerts,
              .navigation = nullptr,
              .mainWindows = nullptr,
              .google = {tokenEndpoint, revocationEndpoint, gmail.baseURL()}};
    tokens_ = tokens ? std::move(tokens) : std::make_shared<InMemoryTokenStore>();
    state = std::make_unique<LaunchStatus>(settings, workers, tokens_, launch);
    // Called for its effect, with the result dropped, before the ports are set; `startAgain` keeps
    // the same order.
    userActions(*state);
    state->actionRequests().setUserActionPorts(ports_);
    browser.onOpen = [this](const QUrl& url) {
        // The address stays fully encoded so that a "?" or "&" inside the nested redirect address
        // cannot split the outer query.
        const std::string address = url.toString(QUrl::FullyEncoded).toStdString();
        const std::string redirect = queryItem(address, "redirect_uri");
        const std::string stateText = queryItem(address, "state");
        std::lock_guard lock(mutex_);
        // Recorded before the answer is decided, so unanswered sign-ins are listed too. It also
        // numbers the codes from one: the first sign-in gets "code-1".
        redirects_.push_back(redirect);
        if (answerSignIns) {
            const std::string target =
                redirect + "/?code=code-" + std::to_string(redirects_.size()) + "&state=" + stateText;
            // The visit runs on its own thread so that this handler returns without waiting for
            // the page. The future has to be kept, because dropping one made by std::async would
            // block right here.
            pages_.push_back(
                std::async(std::launch::async, [target] { return BrowserStandIn::open(target); }));
        }
    };
    // Starting comes last, once the ports and the browser handler are in place.
    start();
}

ActionsTestFixture::~ActionsTestFixture() {
    browserPages();
}

// Work in progress may still use the state, so the workers are drained before it is destroyed.
ActionsTestFixture::NextRun::~NextRun() {
    workers.drain();
    state.reset();
}

// Only the workers and the state are new. Settings, token store, ports and launch environment are
// shared with the first run, which is what lets a test see what survives a restart.
std::unique_ptr<ActionsTestFixture::NextRun> ActionsTestFixture::startAgain() {
    auto next = std::make_unique<NextRun>();
    next->state = std::make_unique<LaunchStatus>(settings, next->workers, tokens_, launchEnvironment_);
    userActions(*next->state);
    next->state->actionRequests().setUserActionPorts(ports_);
    await(next->state->launchWork().start());
    return next;
}

// The file is written first, then the sign-in state rereads the client id and the live Gmail
// service reloads its client. Without the last two steps both could go on using what they had read
// before.
void ActionsTestFixture::installClient(const std::string& clientId) {
    GoogleOAuthConfiguration::install(*GoogleOAuthConfiguration::clientFileData(clientId, "secret-1"),
                                      StoragePaths{root()});
    await(state->signIn().refreshOAuthClientId(StoragePaths{root()}));
    state->signIn().gmailService()->reloadOAuthClient();
}

AccountRecord ActionsTestFixture::addAccount(const std::string& email, const std::string& clientId) {
    const bool demo = email == FakeGmailService::accountId;
    const std::string reference = demo ? std::string(FakeGmailService::tokenReference) : "google:" + email;
    const AccountRecord account{email,         email,         reference,   std::nullopt,
                                1'700'000'000, 1'700'000'000, std::nullopt};
    // The row and the token set share one reference, which ties the account to its tokens. Tokens
    // are saved for the demo account as well, under its own reference.
    AccountRepository(state->storage().database()->dbPool()).upsert(account);
    const StoredOAuthTokens tokens{"access-" + email,
                                   "refresh-" + email,
                                   std::chrono::system_clock::now() + std::chrono::hours(1),
                                   std::string(GoogleOAuthConfiguration::gmailReadOnlyScope),
                                   "Bearer",
                                   clientId};
    state->signIn().tokenStore()->save(tokens.encoded(), reference);
    return account;
}

void ActionsTestFixture::reload() {
    await(state->snapshotReads().refreshSnapshot());
}

bool ActionsTestFixture::createSmartFolder(const LabelRecord& label, const std::filesystem::path& output) {
    std::filesystem::create_directories(output);
    SmartFolderSettings settings;
    settings.label = label;
    settings.ruleJSON = RuleToken::encodedRule({RuleToken(label)});
    settings.outputFolder = output;
    // A failed creation returns at once without waiting for a sync. The result is also false if
    // the wait itself fails.
    return await(smartFolders(*state).create(settings)) &&
           waitUntil([&] { return state->syncStatus().syncingMappingIds().empty(); });
}

// The key's place is derived from the file's path, so two stores opened on the same path look for
// the same key.
std::shared_ptr<FileTokenStore> sealedTokenFile(const std::filesystem::path& file) {
    return std::make_shared<FileTokenStore>(
        file, TokenKeyLocation{TokenKeyLocation::generatedKeyURL(file), TokenKeyLocation::Source::generated});
}

std::vector<std::string> ActionsTestFixture::redirectAddresses() const {
    std::lock_guard lock(mutex_);
    return redirects_;
}

// The futures are taken out under the lock but awaited outside it, so the browser handler can
// still record a sign-in meanwhile. Each page is handed out once: a second call returns only
// visits begun since the first.
std::vector<std::optional<std::string>> ActionsTestFixture::browserPages() {
    std::vector<std::future<std::optional<std::string>>> pending;
    {
        std::lock_guard lock(mutex_);
        pending = std::move(pages_);
        pages_.clear();
    }
    std::vector<std::optional<std::string>> pages;
    for (auto& page : pending) {
        pages.push_back(page.get());
    }
    return pages;
}

std::vector<ActivityEventRecord> ActionsTestFixture::activity() const {
    return ActivityEventRepository(state->storage().database()->dbPool()).fetchRecent(100);
}

} // namespace corvane::testing
