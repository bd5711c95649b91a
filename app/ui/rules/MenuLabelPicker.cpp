/*
 * Shows the labels as a checkable popup menu and reports the pick and the closing through
 * callbacks. Each opening builds a new menu that deletes itself once closed. Counts sit in a
 * separate map that the menu does not display; callers read them back after the change signal.
 */
#include "app/ui/rules/MenuLabelPicker.h"

#include "app/ui/kit/LabelNames.h"

#include <QCoreApplication>
#include <QMenu>
#include <QWidget>

namespace corvane {

MenuLabelPicker::MenuLabelPicker(std::vector<LabelRecord> labels, QObject* parent)
    : RuleLabelPicker(parent), labels_(std::move(labels)) {}

void MenuLabelPicker::setCount(const std::string& accountId, const std::string& labelId, std::int64_t count) {
    counts_[{accountId, labelId}] = count;
    Q_EMIT countsChanged();
}

std::optional<std::int64_t> MenuLabelPicker::count(const std::string& accountId,
                                                   const std::string& labelId) const {
    const auto found = counts_.find({accountId, labelId});
    return found == counts_.end() ? std::nullopt : std::optional(found->second);
}

void MenuLabelPicker::requestCounts(const std::vector<std::pair<std::string, std::string>>&) {
    // Counts come only from setCount: this picker fetches nothing.
}

void MenuLabelPicker::open(QWidget* anchor, const std::optional<RuleDraftLabel>& current,
                           std::function<void(const LabelRecord&)> onPick, std::function<void()> onClosed) {
    // The guarded pointer turns null when an earlier menu is deleted. Closing one that is still
    // open also queues its own onClosed.
    if (menu_) {
        menu_->close();
    }
    auto* menu = new QMenu(anchor);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    std::string account;
    for (const auto& label : labels_) {
        // A section starts whenever the account differs from the previous label's, so the labels
        // must come grouped: accounts A, B, A would give A two sections.
        if (label.accountId != account) {
            account = label.accountId;
            menu->addSection(QString::fromStdString(account));
        }
        QAction* action = menu->addAction(QString::fromStdString(labelDisplayName(label)));
        action->setCheckable(true);
        action->setChecked(current && current->refers(label));
        QObject::connect(action, &QAction::triggered, menu, [onPick, label] { onPick(label); });
    }
    if (labels_.empty()) {
        menu->addAction(tr("No labels"))->setEnabled(false);
    }
    // The application is the receiver because the menu may be gone when the queued call runs.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [onClosed] {
        // After a triggered action has run its pick.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [onClosed] { onClosed(); }, Qt::QueuedConnection);
    });
    menu_ = menu;
    menu->popup(anchor ? anchor->mapToGlobal(QPoint(0, anchor->height())) : QCursor::pos());
}

} // namespace corvane
