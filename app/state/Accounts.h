#pragma once

#include "app/state/Observed.h"
#include "app/state/UserActionState.h"
#include "core/model/Records.h"

#include <QObject>

#include <chrono>
#include <string>
#include <vector>

namespace corvane {

// The accounts and their labels as the snapshot publishes them, and what the account commands
// are doing to them: refreshing their labels (and when each last did) or removing them.
class Accounts final : public QObject, public AccountsState {
    Q_OBJECT

public:
    using TimePoint = std::chrono::system_clock::time_point;
    using IdSet = corvane::IdSet;

    CORVANE_OBSERVED(std::vector<AccountRecord>, accounts, Accounts)
    CORVANE_OBSERVED(ById<std::vector<LabelRecord>>, labelsByAccount, LabelsByAccount)
    CORVANE_OBSERVED_EDITED(IdSet, refreshingAccountIds, RefreshingAccountIds)
    CORVANE_OBSERVED_EDITED(ById<TimePoint>, labelsRefreshedAt, LabelsRefreshedAt)
    CORVANE_OBSERVED_EDITED(IdSet, removingAccountIds, RemovingAccountIds)

public:
    void editRefreshingAccountIds(const std::function<void(IdSet&)>& edit) override {
        editRefreshingAccountIds<>(edit);
    }
    void editRemovingAccountIds(const std::function<void(IdSet&)>& edit) override {
        editRemovingAccountIds<>(edit);
    }
    void editLabelsRefreshedAt(const std::function<void(ById<TimePoint>&)>& edit) override {
        editLabelsRefreshedAt<>(edit);
    }

    // The account's address; its id when it is not published.
    std::string accountEmail(const std::string& accountId) const;

Q_SIGNALS:
    void accountsChanged();
    void labelsByAccountChanged();
    void refreshingAccountIdsChanged();
    void labelsRefreshedAtChanged();
    void removingAccountIdsChanged();
};

} // namespace corvane
