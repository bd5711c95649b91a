#pragma once

#include "app/state/StateActions.h"
#include "app/state/UserActionState.h"

#include <memory>

namespace corvane {

class AccountActions;
class AttachmentFolders;
class FolderAccessActions;
class LaunchStatus;
class SmartFolderActions;

// The user actions over one state: each group of commands made on first use, and the requests
// the state itself makes of them. Installed on the state by userActions().
class UserActions final : public StateActions {
public:
    explicit UserActions(const UserActionsState& state);
    ~UserActions() override;

    AccountActions& accounts();
    SmartFolderActions& smartFolders();
    FolderAccessActions& folderAccess();
    AttachmentFolders& attachmentFolders();

    QCoro::Task<> connectAccount(std::optional<AccountRecord> account) override;
    QCoro::Task<> refreshLabels(std::vector<AccountRecord> accounts) override;
    QCoro::Task<> refreshLabels(std::vector<std::string> accountIds) override;
    QCoro::Task<> finishAccountRemovals(std::vector<AccountRemovalMark> marked) override;
    void offerFolderAccessWalkthroughIfNeeded() override;
    QCoro::Task<bool> addLabel(LabelRecord label, MappingRecord mapping) override;
    QCoro::Task<bool> retryFolderAccess(std::vector<std::string> mappingIds) override;
    void chooseOutputFolder(const MappingRecord& mapping, std::optional<std::string> message) override;
    QCoro::Task<std::optional<std::filesystem::path>> chooseFolder(OpenPanel panel) override;
    void requestStops() override;

private:
    UserActionsState state_;
    std::unique_ptr<AccountActions> accounts_;
    std::unique_ptr<SmartFolderActions> smartFolders_;
    std::unique_ptr<FolderAccessActions> folderAccess_;
    std::unique_ptr<AttachmentFolders> attachmentFolders_;
};

// The state's user actions, installed on first use.
UserActions& userActions(LaunchStatus& state);
AccountActions& accountActions(LaunchStatus& state);
SmartFolderActions& smartFolders(LaunchStatus& state);
FolderAccessActions& folderAccess(LaunchStatus& state);
AttachmentFolders& attachmentFolders(LaunchStatus& state);

} // namespace corvane
