#include "app/ui/kit/CorvaneStyle.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace corvane {

namespace {

class CorvaneStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton) {
            return;
        }
        QColor edge = option->palette.color(QPalette::WindowText);
        edge.setAlphaF(option->state & State_Enabled ? 0.55f : 0.3f);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(edge, 1));
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -1.5, -1.5);
        if (element == PE_IndicatorRadioButton) {
            painter->drawEllipse(box);
        } else {
            painter->drawRoundedRect(box, 2, 2);
        }
        painter->restore();
    }
};

} // namespace

void useCorvaneStyle() {
    if (QApplication::style() && QApplication::style()->inherits("QProxyStyle")) {
        return;
    }
    const QString base = QApplication::style() ? QApplication::style()->name() : QStringLiteral("Fusion");
    QApplication::setStyle(new CorvaneStyle(QStyleFactory::create(base)));
}

} // namespace corvane
