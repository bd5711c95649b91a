#pragma once

#include "app/ui/rules/RuleDesign.h"
#include "app/ui/rules/RuleEditing.h"

namespace corvane {

class RuleDragHandle;
class RuleGroupAddButton;
class RuleRemoveButton;

// One nested And/Or group: a header with its operator, remove button, drag handle and add
// button, then its items, each a condition row or another group card.
class RuleGroupCard final : public RuleCard {
    Q_OBJECT
public:
    RuleGroupCard(const RuleDraftItem& item, const RuleEditing& editor, bool isPreview,
                  QWidget* parent = nullptr);

    const Uuid& itemId() const { return id_; }
    bool showsControls() const;
    bool isDropHighlighted() const;

    RuleRemoveButton* removeButton() const { return remove_; }
    RuleGroupAddButton* addButton() const { return add_; }

    void setHovered(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Uuid id_;
    RuleDraftGroup group_;
    RuleEditing editor_;
    bool isPreview_;
    bool isHovered_ = false;
    RuleRemoveButton* remove_ = nullptr;
    RuleDragHandle* handle_ = nullptr;
    RuleGroupAddButton* add_ = nullptr;
};

} // namespace corvane
