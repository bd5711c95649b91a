/*
 * Carries out what the user asks of accounts, labels and output folders, handing the real work to
 * the account, smart folder and folder access actions. Account actions need an OAuth client id and
 * lead to its settings section when there is none. Folder actions show a panel first and go on
 * only with a picked folder. Work that outlasts the call runs as a coroutine, and those with
 * panels check after each answer that the state still exists.
 */
#include "app/actions/AccountActions.h"
#include "app/actions/AttachmentFolders.h"
#include "app/actions/FolderAccessActions.h"
#include "app/actions/FolderPanels.h"
#include "app/actions/SmartFolderActions.h"
#include "app/state/LaunchStatus.h"
#include "app/state/MainWindows.h"
#include "app/state/WindowNavigation.h"
#include "core/model/MappingRule.h"
#include "core/platform/LocalizedComparison.h"
#include "core/rules/RuleToken.h"
#include "core/rules/SmartFolderForm.h"
#include "core/text/UnicodeText.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

namespace {

// The section is requested before the window opens, and either pointer may be null.
void openGoogleOAuthSettings(WindowNavigation* navigation, MainWindows* windows) {
    if (navigation) {
        navigation->setRequestedSettingsSection(SettingsSection::googleOAuth);
    }
    if (windows) {
        windows->openMainWindow();
    }
}

} // namespace

void LaunchStatus::beginAddAccount(WindowNavigation& navigation) {
    if (oauthClientId()) {
        // No account is passed, which sets this apart from reconnect. The task is not awaited, so
        // the button's handler returns at once.
        accountActions().connect(std::nullopt);
        return;
    }
    openGoogleOAuthSettings(&navigation, userActionPorts_.mainWindows);
}

// Takes the account by value so that it lives in the coroutine's frame, not in a caller's record
// that may go during the wait.
QCoro::Task<> LaunchStatus::reconnect(AccountRecord account) {
    if (oauthClientId()) {
        auto connecting = accountActions().connect(std::move(account));
        co_await std::move(connecting);
        co_return;
    }
    openGoogleOAuthSettings(userActionPorts_.navigation, userActionPorts_.mainWindows);
}

// Skips accounts that need a reconnect or are already refreshing. Otherwise the age must reach
// maxAge: with 300 s, labels refreshed 299 s ago are kept and those of 300 s ago are fetched. An
// account with no recorded refresh counts as stale.
QCoro::Task<> LaunchStatus::refreshLabelsIfStale(AccountRecord account, std::chrono::seconds maxAge) {
    if (accountsNeedingReconnect().contains(account.id) || refreshingAccountIds().contains(account.id)) {
        co_return;
    }
    if (const auto refreshed = labelsRefreshedAt().find(account.id);
        refreshed != labelsRefreshedAt().end() && clock().now() - refreshed->second < maxAge) {
        co_return;
    }
    std::vector<AccountRecord> stale;
    stale.push_back(std::move(account));
    auto refreshing = accountActions().refreshLabels(std::move(stale));
    co_await std::move(refreshing);
}

// Looks up ids under the label's own account. Folders whose names compare equal keep the order of
// mappings().
std::vector<MappingRecord> LaunchStatus::smartFoldersUsing(const LabelRecord& label) const {
    std::vector<MappingRecord> using_;
    for (const auto& mapping : mappings()) {
        const auto ids = MappingRule::labelIds(mapping, label.accountId);
        if (std::find(ids.begin(), ids.end(), label.labelId) != ids.end()) {
            using_.push_back(mapping);
        }
    }
    const LocalizedComparison comparison;
    std::stable_sort(using_.begin(), using_.end(), [&](const MappingRecord& a, const MappingRecord& b) {
        return comparison.less(a.displayName, b.displayName);
    });
    return using_;
}

// True means the rule holds the label at the end: either it did already and nothing is saved, or
// the save succeeded.
QCoro::Task<bool> LaunchStatus::addLabel(LabelRecord label, MappingRecord mapping) {
    std::vector<LabelRecord> labels;
    // Gathers the labels of all accounts, as a rule can name labels from more than one.
    for (const auto& account : accounts()) {
        if (const auto listed = labelsByAccount().find(account.id); listed != labelsByAccount().end()) {
            labels.insert(labels.end(), listed->second.begin(), listed->second.end());
        }
    }
    const SmartFolderForm form = SmartFolderForm::editing(mapping, labels);
    const bool contains = std::any_of(form.tokens.begin(), form.tokens.end(), [&](const RuleToken& token) {
        const auto* named = std::get_if<RuleToken::Label>(&token.kind);
        return named && named->accountId == label.accountId && named->id == label.labelId;
    });
    if (contains) {
        co_return true;
    }
    std::vector<RuleToken> tokens = form.tokens;
    // A rule on label A becomes "A OR new". An empty rule gets the label alone, since an operator
    // needs something on its left.
    if (!tokens.empty()) {
        tokens.emplace_back(RuleToken::Op{"OR"}, "OR");
    }
    tokens.emplace_back(label);

    SmartFolderSettings settings;
    // The folder keeps its target label; the added one serves only when the form finds none. The
    // fields below are carried over from the form so that saving changes nothing but the rule.
    settings.label = form.targetLabel(labels).value_or(label);
    settings.ruleJSON = RuleToken::encodedRule(tokens);
    settings.displayName = mapping.displayName;
    settings.messageFormat = form.messageFormat;
    settings.includeRawEml = form.includeRawEml;
    settings.excludeInlineImages = form.excludeInlineImages;
    settings.attachmentsMode =
        form.extractAttachments ? AttachmentsMode::extracted : AttachmentsMode::metadataOnly;
    settings.attachmentTypes = unicode::trimWhitespaceAndNewlines(form.attachmentTypes);
    auto saving = smartFolders().save(std::move(settings), std::move(mapping));
    const auto saved = co_await std::move(saving);
    co_return saved.has_value();
}

// Prefers a pending request that lists this folder, so one grant covers the other folders of that
// request too. Without one, it asks for this folder alone, with an empty path if none is set.
void LaunchStatus::grantFolderAccess(const MappingRecord& mapping) {
    std::optional<FolderAccessRequest> request;
    for (auto& pending : folderAccess().pendingRequests()) {
        const bool includes =
            std::any_of(pending.mappings.begin(), pending.mappings.end(),
                        [&](const MappingRecord& listed) { return listed.id == mapping.id; });
        if (includes) {
            request = std::move(pending);
            break;
        }
    }
    if (!request) {
        request = FolderAccessRequest{mapping.outputPath.value_or(""), {mapping}};
    }
    // No captures, as the closure is destroyed while the panel is still open. The parameters live
    // in the frame, and the state reference may be used only after the alive check.
    [](LaunchStatus& state, FolderAccessRequest request) -> QCoro::Task<> {
        QPointer<LaunchStatus> alive(&state);
        auto asking = FolderPanels::chooseFolderToGrant(state, request);
        const auto picked = co_await std::move(asking);
        if (!alive || !picked) {
            co_return;
        }
        auto granting = state.folderAccess().grant(std::move(request), *picked, true);
        co_await std::move(granting);
    }(*this, std::move(*request));
}

void LaunchStatus::chooseOutputFolder(const MappingRecord& mapping, std::optional<std::string> message) {
    OpenPanel panel;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = true;
    panel.prompt = QStringLiteral("Choose");
    // For a folder named Receipts the default text reads: Choose the folder for “Receipts”.
    panel.message = message ? QString::fromStdString(*message)
                            : QStringLiteral("Choose the folder for \u201c%1\u201d.")
                                  .arg(QString::fromStdString(mapping.displayName));
    [](LaunchStatus& state, MappingRecord mapping, OpenPanel panel) -> QCoro::Task<> {
        QPointer<LaunchStatus> alive(&state);
        auto choosing = FolderPanels::choose(state, std::move(panel));
        const auto picked = co_await std::move(choosing);
        // A cancelled panel ends here with nothing changed.
        if (!alive || !picked) {
            co_return;
        }
        // The mapping is passed without a move because relocate still needs it after the
        // confirmation.
        auto confirming = FolderPanels::confirmRelocation(state, mapping, *picked);
        const bool confirmed = co_await std::move(confirming);
        // Checked again, because the state can be destroyed while the confirmation is open.
        if (!alive || !confirmed) {
            co_return;
        }
        auto relocating = state.smartFolders().relocate(std::move(mapping), *picked);
        co_await std::move(relocating);
    }(*this, mapping, std::move(panel));
}

// Made on first use and kept, so later calls return the same object.
AttachmentFolders& LaunchStatus::attachmentFolders() {
    if (!attachmentFolders_) {
        attachmentFolders_ = std::make_unique<AttachmentFolders>(workers_);
    }
    return *attachmentFolders_;
}

} // namespace corvane
