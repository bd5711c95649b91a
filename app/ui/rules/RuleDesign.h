#pragma once

#include <QColor>
#include <QFrame>

#include <optional>
#include <string_view>

class QPainter;
class QWidget;

namespace corvane {

// The rule card look: quinary fill in a rounded rectangle of radius 10, outlined in the
// separator colour or, highlighted, 2 px in the accent colour; a lifted card is opaque.
class RuleCard : public QFrame {
    Q_OBJECT
public:
    explicit RuleCard(QWidget* parent = nullptr);

    void setLifted(bool lifted);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool lifted_ = false;
    bool highlighted_ = false;
};

// The 1 px line between the rows of one card.
class RuleCardDivider final : public QWidget {
    Q_OBJECT
public:
    explicit RuleCardDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
