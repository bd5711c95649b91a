#pragma once

#include "app/ui/rules/RuleEditing.h"

#include <QWidget>

#include <functional>

namespace corvane {

// "All of" / "Any of" over the top-level items; while editing, the operator menu of the rule.
class RuleRootHeader final : public QWidget {
    Q_OBJECT
public:
    RuleRootHeader(RuleOperator op, bool isEditing, std::function<void(RuleOperator)> onChange,
                   RuleInsets insets, QWidget* parent = nullptr);
};

// The top-level items: one card of rows when the rule has no group, else a column of cards.
class RuleRootContent final : public QWidget {
    Q_OBJECT
public:
    RuleRootContent(const RuleDraftGroup& group, const RuleEditing& editor, RuleInsets insets,
                    QWidget* parent = nullptr);
};

} // namespace corvane
