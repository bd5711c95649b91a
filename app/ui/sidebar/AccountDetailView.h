#pragma once

#include "app/state/CoalescedCall.h"
#include "app/ui/sidebar/AccountDetailContent.h"
#include "core/notify/AppNotification.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <vector>

class QFontMetrics;
class QLabel;
class QRect;
class QTableView;

namespace corvane {

class LabelGridModel;
class LaunchStatus;
class ProblemBanner;
class SmartFolderChooser;

// The detail pane of a selected account: its problem banner, then its labels with their
// colour, conversation count and either the Smart Folders that mirror them (chips that select
// the Smart Folder) or a button that mirrors the label into a Smart Folder; the grid is a Tab
// stop whose Return does what a click on the row's chip or button does. It keeps the
// labels fresh and loads counts in the background, dropping answers for an outdated key.
class AccountDetailView final : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const std::string& mappingId)> showSmartFolder;
        std::function<void(const LabelRecord& label)> newSmartFolder;
    };

    AccountDetailView(LaunchStatus& state, Callbacks callbacks, QWidget* parent = nullptr);
    ~AccountDetailView() override;

    // Shows another account; the pane's counts and in-flight marks start afresh, since label
    // ids repeat across accounts.
    void setAccount(const AccountRecord& account);
    const std::string& accountId() const { return account_.id; }

    QTableView* grid() const { return grid_; }
    LabelGridModel* gridModel() const { return model_; }
    QLabel* noLabels() const { return noLabels_; }
    // The account's problem banner; none without a notification.
    ProblemBanner* banner() const { return banner_; }
    // Opens the chooser of the unmirrored label at grid row `row`.
    SmartFolderChooser* openChooser(int row);
    // What a click on grid row `row` does: shows its first Smart Folder, or opens the chooser.
    void activateRow(int row);
    // Adds the label to an existing Smart Folder's rule.
    void mirror(const LabelRecord& label, const MappingRecord& mapping);

    // Where each Smart Folder chip of a label's trailing cell sits, trailing-aligned, 4 pixels
    // apart, all inside the cell: when the names do not fit, the longest are cut to a shared width.
    static std::vector<QRect> chipRects(const QRect& cell, const std::vector<MappingRecord>& folders,
                                        const QFontMetrics& metrics);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void loadCountsIfKeyChanged();
    void showBanner(const std::optional<AppNotification>& notification);
    void refreshLabels();
    // Keyed on the generation: an answer for an outdated key is dropped.
    static QCoro::Task<> loadCounts(QPointer<AccountDetailView> self, LaunchStatus* state, CountsKey key,
                                    std::uint64_t generation);
    static QCoro::Task<> addLabel(QPointer<AccountDetailView> self, LaunchStatus* state, LabelRecord label,
                                  MappingRecord mapping, std::string accountId);

    LaunchStatus& state_;
    Callbacks callbacks_;
    AccountRecord account_;
    QWidget* bannerBox_;
    ProblemBanner* banner_ = nullptr;
    std::optional<AppNotification> shownNotification_;
    QLabel* noLabels_;
    QWidget* gridFrame_;
    QTableView* grid_;
    LabelGridModel* model_;
    std::optional<CountsKey> countsKey_;
    std::uint64_t countsGeneration_ = 0;
    std::set<std::string> addingLabelIds_;
    CoalescedCall rebuildSoon_{this, [this] { rebuild(); }};
};

} // namespace corvane
