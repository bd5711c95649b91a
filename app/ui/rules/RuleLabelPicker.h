#pragma once

// moc cannot parse the standard library headers these bring in; it needs none of them.
#ifndef Q_MOC_RUN
#include "core/model/Records.h"
#include "core/rules/RuleDraft.h"
#endif

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace corvane {

// The label list behind the rows' label choice: cached conversation counts and the picker
// itself. The Smart Folder editor supplies its own; MenuLabelPicker is the plain default.
class RuleLabelPicker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The cached number of conversations of the label; none while unknown. Never fetches.
    virtual std::optional<std::int64_t> count(const std::string& accountId,
                                              const std::string& labelId) const = 0;
    // Asks, in the background, for the counts not asked for before; `countsChanged` follows.
    virtual void requestCounts(const std::vector<std::pair<std::string, std::string>>& labels) = 0;

    // Shows the picker below `anchor`. `onPick` receives the chosen label; `onClosed` runs once
    // when the picker closes in any way, after `onPick` when there was a pick.
    virtual void open(QWidget* anchor, const std::optional<RuleDraftLabel>& current,
                      std::function<void(const LabelRecord&)> onPick, std::function<void()> onClosed) = 0;

Q_SIGNALS:
    void countsChanged();
};

} // namespace corvane
