#pragma once

// moc cannot parse the standard library headers these bring in; it needs none of them.
#ifndef Q_MOC_RUN
#include "core/rules/RuleDraft.h"
#endif

#include <QPushButton>
#include <QToolButton>

#include <functional>

namespace corvane {

// A menu that reads as a line of text followed by a small chevron; the font is the caller's.
class RuleMenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit RuleMenuButton(const QString& title, QWidget* parent = nullptr);

    // The secondary colour instead of the primary one, turning primary under the pointer.
    void setSecondary(bool secondary);
    // The rounded fill under the pointer, of the given radius and inset.
    void setHoverFill(double radius, int inset);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool secondary_ = false;
    double hoverRadius_ = 0;
    int hoverInset_ = 0;
};

// The Any/All menu of a group or of the whole rule; it reports the choice and changes nothing.
class RuleOperatorMenu final : public RuleMenuButton {
    Q_OBJECT
public:
    RuleOperatorMenu(RuleOperator op, const QString& label, std::function<void(RuleOperator)> onChange,
                     QWidget* parent = nullptr);
};

// "And" / "Or" below the rule.
class RuleAddButton final : public QPushButton {
    Q_OBJECT
public:
    RuleAddButton(const QString& title, const QString& help, std::function<void()> action,
                  QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The round minus button of a condition or group.
class RuleRemoveButton final : public QToolButton {
    Q_OBJECT
public:
    RuleRemoveButton(const QString& help, std::function<void()> action, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The square plus button of a group card's header.
class RuleGroupAddButton final : public QToolButton {
    Q_OBJECT
public:
    RuleGroupAddButton(const QString& help, std::function<void()> action, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Any of" for `or`, "All of" for `and`.
QString operatorTitle(RuleOperator op);

} // namespace corvane
