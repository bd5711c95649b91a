/*
 * Routes the requests of the state to groups of commands, each made the first time it is asked for
 * and then kept. Most requests are passed straight to one group. Adding a label and choosing an
 * output folder are worked out here first and end in a save or a relocation by the Smart Folder
 * group. The free functions at the end find the object through the state and install it if needed,
 * so callers share one set of groups.
 */
#include "app/actions/UserActions.h"

#include "app/actions/AccountActions.h"
#include "app/actions/AttachmentFolders.h"
#include "app/actions/FolderAccessActions.h"
#include "app/actions/FolderPanels.h"
#include "app/actions/SmartFolderActions.h"
#include "app/state/LaunchStatus.h"
#include "core/rules/RuleToken.h"
#include "core/rules/SmartFolderForm.h"
#include "core/text/UnicodeText.h"

#include <QPointer>

#include <algorithm>

namespace corvane {

UserActions::UserActions(const UserActionsState& state) : state_(state) {}

// Defined here because the header only forward-declares the groups, and unique_ptr needs their
// complete types to delete them.
UserActions::~UserActions() = default;

AccountActions& UserActions::accounts() {
    if (!accounts_) {
        accounts_ = std::make_unique<AccountActions>(state_);
    }
    return *accounts_;
}

SmartFolderActions& UserActions::smartFolders() {
    if (!smartFolders_) {
        smartFolders_ = std::make_unique<SmartFolderActions>(state_);
    }
    return *smartFolders_;
}

FolderAccessActions& UserActions::folderAccess() {
    if (!folderAccess_) {
        folderAccess_ = std::make_unique<FolderAccessActions>(state_);
    }
    return *folderAccess_;
}

AttachmentFolders& UserActions::attachmentFolders() {
    if (!attachmentFolders_) {
        attachmentFolders_ = std::make_unique<AttachmentFolders>(state_.workers);
    }
    return *attachmentFolders_;
}

QCoro::Task<> UserActions::connectAccount(std::optional<AccountRecord> account) {
    return accounts().connect(std::move(account));
}

QCoro::Task<> UserActions::refreshLabels(std::vector<AccountRecord> accounts) {
    // The parameter hides the method of the same name, hence the explicit this.
    return this->accounts().refreshLabels(std::move(accounts));
}

QCoro::Task<> UserActions::refreshLabels(std::vector<std::string> accountIds) {
    return accounts().refreshLabels(std::move(accountIds));
}

QCoro::Task<> UserActions::finishAccountRemovals(std::vector<AccountRemovalMark> marked) {
    return accounts().finishRemovals(std::move(marked));
}

void UserActions::offerFolderAccessWalkthroughIfNeeded() {
    folderAccess().offerWalkthroughIfNeeded();
}

QCoro::Task<std::optional<std::filesystem::path>> UserActions::chooseFolder(OpenPanel panel) {
    return FolderPanels::choose(state_, std::move(panel));
}

void UserActions::requestStops() {
    // Tests the pointer instead of calling accounts(), which would make the group just to cancel
    // nothing.
    if (accounts_) {
        accounts_->cancelSignIns();
    }
}

// Gives true when the rule names the label already, without saving, and otherwise whether the save
// succeeded. A rule of label A becomes A OR B; an empty rule becomes just B, with no operator in
// front.
QCoro::Task<bool> UserActions::addLabel(LabelRecord label, MappingRecord mapping) {
    std::vector<LabelRecord> labels;
    for (const auto& account : state_.accounts.accounts()) {
        // An account whose labels aren't listed adds none.
        if (const auto listed = state_.accounts.labelsByAccount().find(account.id);
            listed != state_.accounts.labelsByAccount().end()) {
            labels.insert(labels.end(), listed->second.begin(), listed->second.end());
        }
    }
    const SmartFolderForm form = SmartFolderForm::editing(mapping, labels);
    const bool contains = std::any_of(form.tokens.begin(), form.tokens.end(), [&](const RuleToken& token) {
        const auto* named = std::get_if<RuleToken::Label>(&token.kind);
        // Both ids must match, since Gmail accounts share label ids such as INBOX.
        return named && named->accountId == label.accountId && named->id == label.labelId;
    });
    if (contains) {
        co_return true;
    }
    std::vector<RuleToken> tokens = form.tokens;
    if (!tokens.empty()) {
        tokens.emplace_back(RuleToken::Op{"OR"}, "OR");
    }
    tokens.emplace_back(label);

    // The output folder and summaries stay absent, which tells the save to keep the current ones.
    SmartFolderSettings settings;
    settings.label = form.targetLabel(labels).value_or(label);
    settings.ruleJSON = RuleToken::encodedRule(tokens);
    settings.displayName = mapping.displayName;
    settings.messageFormat = form.messageFormat;
    settings.includeRawEml = form.includeRawEml;
    settings.excludeInlineImages = form.excludeInlineImages;
    settings.attachmentsMode =
        form.extractAttachments ? AttachmentsMode::extracted : AttachmentsMode::metadataOnly;
    settings.attachmentTypes = unicode::trimWhitespaceAndNewlines(form.attachmentTypes);
    // The mapping is moved away here, so its name has to be copied into the settings before this.
    auto saving = smartFolders().save(std::move(settings), std::move(mapping));
    const auto saved = co_await std::move(saving);
    co_return saved.has_value();
}

QCoro::Task<bool> UserActions::retryFolderAccess(std::vector<std::string> mappingIds) {
    return folderAccess().tryAgain(std::move(mappingIds));
}

void UserActions::chooseOutputFolder(const MappingRecord& mapping, std::optional<std::string> message) {
    OpenPanel panel;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = true;
    panel.prompt = QObject::tr("Choose");
    // Near the folder it had (a moved folder is often still close by), not in the home folder.
    if (mapping.outputPath) {
        const std::filesystem::path old(*mapping.outputPath);
        // A trailing slash leaves an empty file name, so it is stripped first: both /data/Receipts
        // and /data/Receipts/ open the panel in /data.
        panel.directory = (old.has_filename() ? old : old.parent_path()).parent_path();
    }
    panel.message = message ? QString::fromStdString(*message)
                            : QObject::tr("Choose the folder for \u201c%1\u201d.")
                                  .arg(QString::fromStdString(mapping.displayName));
    // Runs on after this method returns, with its task dropped. The lambda captures nothing
    // because captures would die with the temporary lambda, whereas parameters live in the
    // coroutine's own frame.
    [](UserActions& actions, UserActionsState state, MappingRecord mapping,
       OpenPanel panel) -> QCoro::Task<> {
        // The actions are held by reference only, so they are used after a wait only while this
        // object still lives.
        QPointer<QObject> alive(state.lifetime);
        auto choosing = FolderPanels::choose(state, std::move(panel));
        const auto picked = co_await std::move(choosing);
        // A cancelled panel ends it here with nothing changed, as does a declined confirmation
        // below.
        if (!alive || !picked) {
            co_return;
        }
        auto confirming = FolderPanels::confirmRelocation(state, mapping, *picked);
        const bool confirmed = co_await std::move(confirming);
        if (!alive || !confirmed) {
            co_return;
        }
        auto relocating = actions.smartFolders().relocate(std::move(mapping), *picked);
        co_await std::move(relocating);
    }(*this, state_, mapping, std::move(panel));
}

UserActions& userActions(LaunchStatus& state) {
    // The cast gives null both when nothing is installed and when the installed object is of
    // another type; either way a new one is set.
    auto* installed = dynamic_cast<UserActions*>(state.actionRequests().actions());
    if (!installed) {
        auto made = std::make_unique<UserActions>(state.userActionsState());
        // Taken before the move, which hands over ownership but leaves the object at the same
        // address.
        installed = made.get();
        state.actionRequests().setActions(std::move(made));
    }
    return *installed;
}

AccountActions& accountActions(LaunchStatus& state) {
    return userActions(state).accounts();
}

SmartFolderActions& smartFolders(LaunchStatus& state) {
    return userActions(state).smartFolders();
}

FolderAccessActions& folderAccess(LaunchStatus& state) {
    return userActions(state).folderAccess();
}

AttachmentFolders& attachmentFolders(LaunchStatus& state) {
    return userActions(state).attachmentFolders();
}

} // namespace corvane
