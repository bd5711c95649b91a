#pragma once

#include "app/ui/rules/RuleEditing.h"

#include <QWidget>

namespace corvane {

// The grip of a condition or group: reports its rectangle and its hover to the drag model,
// whose hit test starts drags on it. It has no gesture of its own.
class RuleDragHandle final : public QWidget {
    Q_OBJECT
public:
    RuleDragHandle(const Uuid& id, const RuleEditing& editor, bool isPreview, const QString& help,
                   QWidget* parent = nullptr);
    ~RuleDragHandle() override;

    void setRowHovered(bool hovered);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(bool hovered);

    Uuid id_;
    RuleDragModel& drag_;
    bool isPreview_;
    bool isHovered_ = false;
    bool isRowHovered_ = false;
};

// One entry of a list or card: while its item is dragged, the item's own view stays in place
// invisibly over a drag slot that marks where it will land.
class RuleEntry final : public QWidget {
    Q_OBJECT
public:
    RuleEntry(QWidget* content, bool isDragged, bool isActive, double cornerRadius, int inset,
              QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isDragged_;
    bool isActive_;
    double cornerRadius_;
    int inset_;
};

} // namespace corvane
