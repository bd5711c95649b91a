#pragma once

#include "app/ui/editor/LabelPickerModel.h"

#include <QFrame>
#include <QListWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;

namespace corvane {

// The searchable list from which a rule condition's label is chosen: one section per account,
// counts, a highlight moved with the arrow keys or the pointer and picked with Return. Rows
// are built as they come into view, so a long list costs one ranking per typed key.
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
    // One row of the list: an account's header or a label.
    struct Row {
        std::optional<LabelPickerModel::Section> header;
        bool collapsed = false;
        std::optional<LabelRecord> label;
    };

    // Ranks the labels for the typed text once, then builds the first rows; the rest are built
    // as the list scrolls towards them or the highlight moves there.
    void rebuild();
    void buildRowsUpTo(int row);
    QListWidgetItem* makeItem(const Row& row) const;
    void showHighlight();
    void highlightFirst();
    void requestVisibleCounts();
    void moveHighlight(int step);
    void pickHighlighted();
    int rowOf(const std::string& key) const;

    LabelPickerModel& model_;
    std::optional<RuleDraftLabel> current_;
    std::function<void(const LabelRecord&)> onPick_;
    QLineEdit* search_;
    QListWidget* list_;
    std::optional<std::string> highlighted_;
    std::vector<Row> rows_;
    // Indices into rows_ of the label rows, in their order.
    std::vector<int> labelRows_;
    static constexpr int rowsPerBatch = 60;
};

} // namespace corvane
