// PENDING: minimal stand-ins for user actions that the sidebar and the account pane call, with
// the signatures of the user-actions branch. Delete this file when that branch lands.
#include "app/actions/AccountActions.h"
#include "app/actions/SmartFolderActions.h"
#include "app/state/LaunchStatus.h"
#include "app/state/WindowNavigation.h"
#include "core/model/MappingRule.h"

#include <QString>

#include <algorithm>

namespace corvane {

// Only the case without a client id acts here, by asking for the settings section where one is set
// up.
void LaunchStatus::beginAddAccount(WindowNavigation& navigation) {
    if (!oauthClientId()) {
        navigation.setRequestedSettingsSection(SettingsSection::googleOAuth);
    }
}

QCoro::Task<> LaunchStatus::reconnect(AccountRecord) {
    co_return;
}

QCoro::Task<> LaunchStatus::refreshLabelsIfStale(AccountRecord, std::chrono::seconds) {
    co_return;
}

// Asks each rule for the ids it names under the label's own account, because the label id alone
// does not say which account is meant.
std::vector<MappingRecord> LaunchStatus::smartFoldersUsing(const LabelRecord& label) const {
    std::vector<MappingRecord> using_;
    for (const MappingRecord& mapping : mappings()) {
        const std::vector<std::string> ids = MappingRule::labelIds(mapping, label.accountId);
        if (std::find(ids.begin(), ids.end(), label.labelId) != ids.end()) {
            using_.push_back(mapping);
        }
    }
    // Both names are case-folded before the locale compares them, so "archive" and "Archive" count
    // as equal, and the stable sort then leaves them in the order of mappings(). The "< 0" keeps
    // the order strict, as the sort requires: equal names must give false both ways round.
    std::stable_sort(using_.begin(), using_.end(), [](const MappingRecord& left, const MappingRecord& right) {
        return QString::localeAwareCompare(QString::fromStdString(left.displayName).toCaseFolded(),
                                           QString::fromStdString(right.displayName).toCaseFolded()) < 0;
    });
    return using_;
}

// The false tells the caller that no label was added.
QCoro::Task<bool> LaunchStatus::addLabel(LabelRecord, MappingRecord) {
    co_return false;
}

QCoro::Task<> AccountActions::remove(AccountRecord) {
    co_return;
}

void SmartFolderActions::rename(const MappingRecord&, const std::string&) {}

QCoro::Task<> SmartFolderActions::remove(MappingRecord) {
    co_return;
}

QCoro::Task<> SmartFolderActions::revealInFinder(MappingRecord) {
    co_return;
}

} // namespace corvane
