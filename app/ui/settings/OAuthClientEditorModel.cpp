/*
 * Keeps the client id and secret being edited beside the pair last known to be saved, and derives
 * the status and whether saving is possible by comparing them. Loading, importing and saving are
 * coroutines that can overlap with typing and with each other. Each one checks after waiting that
 * the model still exists, and counters of loads, imports, saves and field changes tell whether a
 * late result still applies. Every visible change ends in the changed signal.
 */
#include "app/ui/settings/OAuthClientEditorModel.h"

#include "app/actions/AccountActions.h"
#include "app/actions/FolderPanels.h"
#include "app/actions/UserActions.h"
#include "app/state/LaunchStatus.h"
#include "app/state/WorkerPool.h"
#include "core/auth/GoogleOAuthConfiguration.h"
#include "core/text/UnicodeText.h"

#include <QPointer>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace corvane {

namespace {

std::string trimmed(const std::string& text) {
    return unicode::trimWhitespaceAndNewlines(text);
}

constexpr std::string_view desktopClientSuffix = ".apps.googleusercontent.com";

} // namespace

// Returns the first problem found, or nothing for a usable id. Spaces would fail the character
// test too, but are tested first to get the more helpful message. The suffix has 27 characters, so
// an id needs at least 28: the bare suffix is refused, and so is an empty id.
std::optional<std::string> OAuthClientEditorModel::clientIdProblem(const std::string& clientId) {
    const bool hasSpace = std::any_of(clientId.begin(), clientId.end(),
                                      [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
    if (hasSpace) {
        return "A client ID has no spaces or line breaks: copy only the ID.";
    }
    const bool plain = std::all_of(clientId.begin(), clientId.end(), [](char c) {
        // std::isalnum() is undefined for negative values, which a plain char can hold for
        // non-ASCII bytes.
        const auto byte = static_cast<unsigned char>(c);
        return std::isalnum(byte) || c == '-' || c == '.' || c == '_';
    });
    if (!plain) {
        return "A client ID has only letters, digits, “-”, “_” and “.”.";
    }
    if (clientId.size() <= desktopClientSuffix.size() || !clientId.ends_with(desktopClientSuffix)) {
        return "A Desktop client’s ID ends in “.apps.googleusercontent.com”.";
    }
    return std::nullopt;
}

OAuthClientEditorModel::OAuthClientEditorModel(LaunchStatus& launchStatus, QObject* parent)
    : QObject(parent), launchStatus_(launchStatus) {
    // Status and enabled state are worked out on demand from these three sources, so a change in
    // any of them is passed on for the view to ask again.
    connect(&launchStatus_.signIn(), &SignIn::oauthClientIdChanged, this, &OAuthClientEditorModel::changed);
    connect(&launchStatus_.accounts(), &Accounts::accountsChanged, this, &OAuthClientEditorModel::changed);
    connect(&launchStatus_.storage(), &StorageState::storagePhaseChanged, this,
            &OAuthClientEditorModel::changed);
}

void OAuthClientEditorModel::setClientId(std::string text) {
    if (text != clientId_) {
        // The error was about what the field held; an edit is a new try.
        errorMessage_.reset();
    }
    clientId_ = std::move(text);
    ++fieldChanges_;
    Q_EMIT changed();
}

void OAuthClientEditorModel::setClientSecret(std::string text) {
    clientSecret_ = std::move(text);
    ++fieldChanges_;
    Q_EMIT changed();
}

// Also the one signal for callers that have just assigned the fields directly, so fields and error
// are shown together.
void OAuthClientEditorModel::setError(std::optional<std::string> message) {
    errorMessage_ = std::move(message);
    Q_EMIT changed();
}

bool OAuthClientEditorModel::hasUnsavedChanges() const {
    return trimmed(clientId_) != savedId_ || trimmed(clientSecret_) != savedSecret_;
}

// Compares with the id in use now, not with the saved copy. Changing only the secret gives no
// warning, nor does an empty id or having no accounts.
bool OAuthClientEditorModel::savingSignsOutAccounts() const {
    const auto& installed = launchStatus_.signIn().oauthClientId();
    const std::string id = trimmed(clientId_);
    return installed && !launchStatus_.accounts().accounts().empty() && !id.empty() && id != *installed;
}

// The form of the id isn't tested here: save() does that, so the user can press the button and
// read what is wrong.
bool OAuthClientEditorModel::canSave() const {
    // Until the installed client is known, "unsaved" means nothing yet.
    return !loading_ && !trimmed(clientId_).empty() && !trimmed(clientSecret_).empty() && hasUnsavedChanges();
}

// The order is the priority. With accounts signed in, a new id is both an unsaved change and a
// sign-out, and the sign-out warning wins.
OAuthClientEditorModel::Status OAuthClientEditorModel::status() const {
    if (errorMessage_) {
        return Status::error;
    }
    if (savingSignsOutAccounts()) {
        return Status::signsOutAccounts;
    }
    if (hasUnsavedChanges()) {
        return Status::unsavedChanges;
    }
    return savedId_.empty() ? Status::none : Status::saved;
}

bool OAuthClientEditorModel::isEnabled() const {
    return launchStatus_.storage().storagePhase().isReady();
}

QCoro::Task<> OAuthClientEditorModel::loadInstalledClient() {
    QPointer<OAuthClientEditorModel> self(this);
    const std::uint64_t load = ++loadsStarted_;
    const std::uint64_t fieldChanges = fieldChanges_;
    const std::uint64_t saves = saves_;
    loading_ = true;
    Q_EMIT changed();
    auto reading = accountActions(launchStatus_).installedOAuthConfiguration();
    const auto installed = co_await std::move(reading);
    // If the editor is shown twice, loads 1 and 2 may both be running. Load 1 then stops here and
    // leaves loading_ set for load 2 to clear.
    if (!self || load != loadsStarted_) {
        co_return;
    }
    loading_ = false;
    if (installed) {
        // A save since then knows better what is installed; an edit or an import is the user's.
        if (saves == saves_) {
            savedId_ = installed->clientId;
            savedSecret_ = installed->clientSecret;
        }
        // If one letter is typed during the load, fieldChanges_ goes from 3 to 4, say: the saved
        // pair is still updated, but the typed text stays and counts as unsaved.
        if (fieldChanges == fieldChanges_ && saves == saves_) {
            clientId_ = installed->clientId;
            clientSecret_ = installed->clientSecret;
        }
    }
    Q_EMIT changed();
}

QCoro::Task<> OAuthClientEditorModel::importClientFile() {
    OpenPanel panel;
    panel.canChooseFiles = true;
    panel.canChooseDirectories = false;
    panel.prompt = tr("Import");
    panel.message = tr("Choose the client_secret JSON downloaded from the Google Cloud console.");
    panel.nameFilters = {tr("JSON files (*.json)")};
    QPointer<OAuthClientEditorModel> self(this);
    auto choosing = FolderPanels::choose(launchStatus_.userActionsState(), std::move(panel));
    const auto chosen = co_await std::move(choosing);
    if (!self || !chosen) {
        co_return;
    }
    // Numbered after the choice, so that a cancelled panel doesn't make an earlier import stale.
    // Of two chosen files, the later choice wins even if it is read first.
    const std::uint64_t request = ++importsStarted_;
    // Runs on a worker with its own copy of the path and doesn't touch the model, which may be
    // gone by then.
    auto reading = launchStatus_.workers().run([file = *chosen]() -> std::optional<std::string> {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            return std::nullopt;
        }
        // An empty file gives an empty string, not a read failure, and is left for the parser to
        // judge.
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    });
    const auto bytes = co_await std::move(reading);
    if (!self || request != importsStarted_) {
        co_return;
    }
    if (!bytes) {
        setError("Corvane couldn\u2019t read \u201c" + chosen->filename().string() + "\u201d.");
        co_return;
    }
    importClientFileData(*bytes);
}

void OAuthClientEditorModel::importClientFileData(const std::string& bytes) {
    try {
        // Parsing comes before any assignment, so a file that is refused leaves the fields as they
        // were. A good one only fills them; nothing is installed until save().
        const auto client = GoogleOAuthConfiguration::parseClientFile(bytes);
        clientId_ = client.clientId;
        clientSecret_ = client.clientSecret;
        ++fieldChanges_;
        setError(std::nullopt);
    } catch (const std::exception& error) {
        setError(error.what());
    }
}

QCoro::Task<> OAuthClientEditorModel::save() {
    const std::string id = trimmed(clientId_);
    const std::string secret = trimmed(clientSecret_);
    if (auto problem = clientIdProblem(id)) {
        setError(std::move(problem));
        co_return;
    }
    // What was pasted with the id around it is dropped, and the field shows what is saved.
    clientId_ = id;
    clientSecret_ = secret;
    QPointer<OAuthClientEditorModel> self(this);
    // Kept until the check below, because the model may have been destroyed by the time the
    // exception arrives.
    std::optional<std::string> failure;
    try {
        auto saving = accountActions(launchStatus_).saveOAuthClient(id, secret);
        co_await std::move(saving);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!self) {
        co_return;
    }
    if (failure) {
        // The saved pair is left alone, so the fields still count as unsaved and Save can be
        // pressed again.
        setError(failure);
        co_return;
    }
    savedId_ = trimmed(clientId_);
    savedSecret_ = trimmed(clientSecret_);
    // Tells a load that began earlier that its result is out of date.
    ++saves_;
    setError(std::nullopt);
}

} // namespace corvane
