/*
 * Paints the rule editor's small buttons by hand and passes their clicks to callbacks given at
 * construction. The paint handlers replace the style's drawing completely, so text, symbols, hover
 * look and focus ring all come from here, in palette colours. A shared setup step turns on the
 * hover repaints and keyboard focus that this painting relies on. The operator menu builds on the
 * text-and-chevron button and only reports a choice; its label and initial check mark come from
 * the constructor arguments.
 */
#include "app/ui/rules/RuleControls.h"

#include "app/ui/kit/Design.h"
#include "app/ui/rules/RuleDesign.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

namespace {

constexpr int chevronWidth = 7;
constexpr int chevronGap = 3;
constexpr int symbolSize = 13;

// The tip lies 2 px below the centre and the ends 1.5 px above it. Saving and restoring the
// painter keeps the caller's pen and render hints intact.
void drawChevron(QPainter& painter, QPointF centre, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double half = chevronWidth / 2.0;
    painter.drawPolyline(QPolygonF{QPointF(centre.x() - half, centre.y() - 1.5),
                                   QPointF(centre.x(), centre.y() + 2),
                                   QPointF(centre.x() + half, centre.y() - 1.5)});
    painter.restore();
}

// The hover attribute makes Qt repaint when the pointer enters or leaves; without it the
// underMouse() checks in the paint handlers could show a stale state. Tab-only focus means a click
// does not take the focus away from the field being edited.
void makePlain(QAbstractButton* button) {
    button->setAttribute(Qt::WA_Hover);
    button->setCursor(Qt::ArrowCursor);
    button->setFocusPolicy(Qt::TabFocus);
}

} // namespace

QString operatorTitle(RuleOperator op) {
    return op == RuleOperator::Or ? QObject::tr("Any of") : QObject::tr("All of");
}

RuleMenuButton::RuleMenuButton(const QString& title, QWidget* parent) : QToolButton(parent) {
    setText(title);
    setAccessibleName(title);
    // The button has no action of its own, so a press opens the menu at once.
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    makePlain(this);
}

void RuleMenuButton::setSecondary(bool secondary) {
    secondary_ = secondary;
    update();
}

// The inset counts on both sides of the size hint, so the layout has to be told; a radius of 0
// leaves the fill out.
void RuleMenuButton::setHoverFill(double radius, int inset) {
    hoverRadius_ = radius;
    hoverInset_ = inset;
    updateGeometry();
}

QSize RuleMenuButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The gap of 4 is added only between a symbol and text. With both, a text of 40 px and an
    // inset of 6, the width is 17 + 40 + 3 + 7 + 12 + 2 = 81.
    const int symbol = icon().isNull() ? 0 : symbolSize + (text().isEmpty() ? 0 : 4);
    return {symbol + metrics.horizontalAdvance(text()) + chevronGap + chevronWidth + 2 * hoverInset_ + 2,
            std::max(metrics.height(), symbol) + 4};
}

void RuleMenuButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A pressed button looks like a hovered one.
    const bool hovered = underMouse() || isDown();
    if (hovered && hoverRadius_ > 0) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(rect()), hoverRadius_, hoverRadius_);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(fill, Design::tertiaryFill(palette()));
    }
    const QColor textColor =
        secondary_ && !hovered ? Design::secondaryText(palette()) : palette().color(QPalette::WindowText);
    painter.setPen(textColor);
    QRect textRect = rect().adjusted(hoverInset_, 0, -hoverInset_, 0);
    int symbolWidth = 0;
    if (!icon().isNull()) {
        // A one-colour symbol in the text's colour, in front of any text.
        const int side = symbolSize;
        const qreal ratio = devicePixelRatioF();
        // Asking for the size times the device ratio and drawing into a rectangle of logical size
        // keeps the symbol sharp on dense screens.
        QPixmap symbol = icon().pixmap(QSize(side, side) * ratio);
        {
            // SourceIn keeps the symbol's alpha and replaces its colour. The inner scope ends this
            // painter before the pixmap is modified and drawn.
            QPainter tint(&symbol);
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(symbol.rect(), textColor);
        }
        symbol.setDevicePixelRatio(ratio);
        painter.drawPixmap(QRect(textRect.left(), rect().center().y() - side / 2 + 1, side, side), symbol);
        symbolWidth = side + (text().isEmpty() ? 0 : 4);
        textRect.adjust(symbolWidth, 0, 0, 0);
    }
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
    const int textWidth = symbolWidth + QFontMetrics(font()).horizontalAdvance(text());
    drawChevron(painter,
                QPointF(textRect.left() + textWidth + chevronGap + chevronWidth / 2.0, height() / 2.0),
                Design::secondaryText(palette()));
    if (hasFocus()) {
        // At least 4, so a button without a hover fill still gets a rounded ring.
        Design::paintFocusRing(painter, QRectF(rect()), std::max(hoverRadius_, 4.0), palette());
    }
}

RuleOperatorMenu::RuleOperatorMenu(RuleOperator op, const QString& label,
                                   std::function<void(RuleOperator)> onChange, QWidget* parent)
    : RuleMenuButton(label, parent) {
    setAccessibleDescription(tr("Switches between matching any and all conditions"));
    // setMenu does not take ownership, so the button is the menu's parent, and the menu in turn
    // owns the action group.
    auto* menu = new QMenu(this);
    auto* choices = new QActionGroup(menu);
    choices->setExclusive(true);
    for (const auto& [text, value] :
         {std::pair{tr("Any"), RuleOperator::Or}, std::pair{tr("All"), RuleOperator::And}}) {
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(value == op);
        choices->addAction(action);
        // Qt emits triggered for the entry that is already checked too, so onChange may receive
        // the current operator again.
        connect(action, &QAction::triggered, this, [onChange, value] { onChange(value); });
    }
    setMenu(menu);
}

RuleAddButton::RuleAddButton(const QString& title, const QString& help, std::function<void()> action,
                             QWidget* parent)
    : QPushButton(title, parent) {
    setToolTip(help);
    setFlat(true);
    makePlain(this);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The lambda drops the checked flag that the signal carries. The action must not be empty,
    // since calling an empty std::function throws.
    connect(this, &QPushButton::clicked, this, [action] { action(); });
}

// Left padding 10, plus sign 10, gap 4, title, right padding 10: a title of 50 px gives 84. It is
// measured in the medium weight because paintEvent draws it so; measuring the regular font could
// cut the title short.
QSize RuleAddButton::sizeHint() const {
    QFont titleFont = font();
    titleFont.setWeight(QFont::Medium);
    return {10 + 10 + 4 + QFontMetrics(titleFont).horizontalAdvance(text()) + 10, 30};
}

void RuleAddButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hovered = underMouse();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 7, 7);
    painter.fillPath(shape, hovered ? Design::tertiaryFill(palette()) : Design::quaternaryFill(palette()));
    const QColor color = hovered ? palette().color(QPalette::WindowText) : Design::secondaryText(palette());
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
    // The plus is centred in its 10 px slot behind the left padding, so its horizontal arm runs
    // from x = 11 to 19.
    const QPointF plus(10 + 5, height() / 2.0);
    painter.drawLine(plus - QPointF(4, 0), plus + QPointF(4, 0));
    painter.drawLine(plus - QPointF(0, 4), plus + QPointF(0, 4));
    QFont titleFont = font();
    titleFont.setWeight(QFont::Medium);
    painter.setFont(titleFont);
    painter.drawText(rect().adjusted(10 + 10 + 4, 0, -10, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (hasFocus()) {
        Design::paintFocusRing(painter, QRectF(rect()), 7, palette());
    }
}

RuleRemoveButton::RuleRemoveButton(const QString& help, std::function<void()> action, QWidget* parent)
    : QToolButton(parent) {
    setToolTip(help);
    // The button shows no text, so the help text also serves screen readers.
    setAccessibleName(help);
    setFixedSize(24, 24);
    makePlain(this);
    connect(this, &QToolButton::clicked, this, [action] { action(); });
}

void RuleRemoveButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = underMouse() ? QColor(Qt::red) : Design::secondaryText(palette());
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The disc is 14 px wide inside a 24 px button, which leaves a margin that still takes clicks.
    painter.drawEllipse(centre, 7, 7);
    // Drawn in the base colour, the minus looks cut out of the disc.
    painter.setPen(QPen(palette().color(QPalette::Base), 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre - QPointF(3.5, 0), centre + QPointF(3.5, 0));
    if (hasFocus()) {
        // Half the height as the radius turns the square's ring into a circle.
        Design::paintFocusRing(painter, QRectF(rect()), height() / 2.0, palette());
    }
}

RuleGroupAddButton::RuleGroupAddButton(const QString& help, std::function<void()> action, QWidget* parent)
    : QToolButton(parent) {
    setToolTip(help);
    setAccessibleName(tr("Add condition to group"));
    setFixedSize(24, 24);
    makePlain(this);
    connect(this, &QToolButton::clicked, this, [action] { action(); });
}

void RuleGroupAddButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool hovered = underMouse();
    // Without the pointer over it, the button is a bare plus with no background.
    if (hovered) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(shape, Design::tertiaryFill(palette()));
    }
    painter.setPen(QPen(hovered ? palette().color(QPalette::WindowText) : Design::secondaryText(palette()),
                        1.8, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre(width() / 2.0, height() / 2.0);
    painter.drawLine(centre - QPointF(4.5, 0), centre + QPointF(4.5, 0));
    painter.drawLine(centre - QPointF(0, 4.5), centre + QPointF(0, 4.5));
    if (hasFocus()) {
        Design::paintFocusRing(painter, QRectF(rect()), 5, palette());
    }
}

} // namespace corvane
