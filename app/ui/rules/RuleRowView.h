#pragma once

#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/rules/RuleEditing.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

class RuleDragHandle;
class RuleMenuButton;
class RuleRemoveButton;
class RuleTimeValue;

// A label's display: its dot, its name (struck through once the label is gone from Gmail) and
// its conversation count.
class RuleLabelTitle final : public QWidget {
    Q_OBJECT
public:
    RuleLabelTitle(const RuleDraftLabel& label, const RuleEditorContext& context, bool trailingCount,
                   QWidget* parent = nullptr);

    // The colour of the dot; none draws an outlined dot.
    static std::optional<QColor> dotColor(const RuleDraftLabel& label, const RuleEditorContext& context);
    static QString name(const RuleDraftLabel& label, const RuleEditorContext& context);
    static QString helpText(const RuleDraftLabel& label, const RuleEditorContext& context);

    QLabel* nameLabel() const { return name_; }

private:
    void showCount();

    RuleDraftLabel label_;
    RuleEditorContext context_;
    ElidedLabel* name_ = nullptr;
    QLabel* count_ = nullptr;
};

// One condition of the rule: read-only text, or while editing its kind menu, its value, a grab
// area, the remove button and the drag handle. Every change goes through the editor's apply.
class RuleRowView final : public QWidget {
    Q_OBJECT
public:
    RuleRowView(const RuleDraftItem& item, const RuleEditing& editor, bool isPreview, bool isFlatRow,
                QWidget* parent = nullptr);

    const Uuid& itemId() const { return item_.id; }
    bool isGroupTarget() const;
    bool showsHover() const;

    // The kind menu's two items.
    void chooseLabelKind();
    void chooseDateKind();
    // Opens the label picker below the label button (only rows with one).
    void openPicker();

    RuleMenuButton* kindMenu() const { return kindMenu_; }
    QPushButton* labelButton() const { return labelButton_; }
    RuleRemoveButton* removeButton() const { return remove_; }
    RuleTimeValue* timeValue() const { return time_; }
    QWidget* freeStretch() const { return stretch_; }
    QLabel* badge() const { return badge_; }

    void setHovered(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildReadOnly();
    void buildEditable();
    void openPickerIfRequested();
    const RuleDraftLabel* label() const { return std::get_if<RuleDraftLabel>(&item_.node); }

    RuleDraftItem item_;
    RuleEditing editor_;
    bool isPreview_;
    bool isFlatRow_;
    bool isHovered_ = false;
    RuleMenuButton* kindMenu_ = nullptr;
    QPushButton* labelButton_ = nullptr;
    RuleTimeValue* time_ = nullptr;
    QWidget* stretch_ = nullptr;
    RuleRemoveButton* remove_ = nullptr;
    RuleDragHandle* handle_ = nullptr;
    QLabel* badge_ = nullptr;
};

// A count in the locale's short form: 950, 1.2K, 3.4M.
QString compactCount(std::int64_t count);

} // namespace corvane
