#pragma once

#include "app/ui/editor/LabelPickerModel.h"

#include <QFrame>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListView;
class QModelIndex;

namespace corvane {

class LabelPickerListModel;

// The searchable list from which a rule condition's label is chosen: one section per account,
// counts, a highlight moved with the arrow keys or the pointer and picked with Return. The list
// is a view over ranked positions that draws only the rows it shows, so a long list costs one
// ranking per typed key.
class LabelPickerPopover final : public QFrame {
    Q_OBJECT
public:
    LabelPickerPopover(LabelPickerModel& model, std::optional<RuleDraftLabel> current,
                       std::function<void(const LabelRecord&)> onPick, QWidget* parent = nullptr);

    // Makes the model open this popover below the anchor.
    static void install(LabelPickerModel& model);

    QLineEdit* searchField() const { return search_; }
    QListView* list() const { return list_; }
    LabelPickerListModel* rows() const { return rows_; }
    const std::optional<std::string>& highlighted() const { return highlighted_; }
    std::vector<LabelRecord> visibleLabels() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The list's height follows its rows, up to 320.
    void fitHeight();
    void showHighlight();
    void highlightFirst();
    void requestVisibleCounts();
    void moveHighlight(int step);
    void pickHighlighted();
    void activate(const QModelIndex& index);

    LabelPickerModel& model_;
    std::function<void(const LabelRecord&)> onPick_;
    QLineEdit* search_;
    QListView* list_;
    LabelPickerListModel* rows_;
    std::optional<std::string> highlighted_;
};

} // namespace corvane
