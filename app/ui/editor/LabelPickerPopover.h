#pragma once

#include "app/ui/editor/LabelPickerModel.h"

#include <QFrame>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QListWidgetItem;

namespace corvane {

// The searchable list from which a rule condition's label is chosen: one section per account,
// counts, a highlight moved with the arrow keys and picked with Return.
class LabelPickerPopover final : public QFrame {
    Q_OBJECT
public:
    LabelPickerPopover(LabelPickerModel& model, std::optional<RuleDraftLabel> current,
                       std::function<void(const LabelRecord&)> onPick, QWidget* parent = nullptr);

    // Makes the model open this popover below the anchor.
    static void install(LabelPickerModel& model);

    QLineEdit* searchField() const { return search_; }
    QListWidget* list() const { return list_; }
    const std::optional<std::string>& highlighted() const { return highlighted_; }
    std::vector<LabelRecord> visibleLabels() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void highlightFirst();
    void requestVisibleCounts();
    void moveHighlight(int step);
    void pickHighlighted();

    LabelPickerModel& model_;
    std::optional<RuleDraftLabel> current_;
    std::function<void(const LabelRecord&)> onPick_;
    QLineEdit* search_;
    QListWidget* list_;
    std::optional<std::string> highlighted_;
};

} // namespace corvane
