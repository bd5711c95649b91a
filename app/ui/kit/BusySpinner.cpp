#include "app/ui/kit/BusySpinner.h"

#include <QPainter>
#include <QTimer>

namespace corvane {

BusySpinner::BusySpinner(QWidget* parent, int diameter)
    : QWidget(parent), diameter_(diameter), timer_(new QTimer(this)) {
    setFixedSize(diameter_, diameter_);
    setAccessibleName(tr("Busy"));
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = nextAngle(angle_);
        update();
    });
}

QSize BusySpinner::sizeHint() const {
    return {diameter_, diameter_};
}

bool BusySpinner::isSpinning() const {
    return timer_->isActive();
}

void BusySpinner::paint(QPainter& painter, const QRectF& rect, const QColor& color, int angle) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal width = qMax(1.5, rect.width() / 8.0);
    const QRectF ring = rect.adjusted(width, width, -width, -width);
    QColor track = color;
    track.setAlphaF(0.2f * color.alphaF());
    painter.setPen(QPen(track, width));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(ring);
    painter.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(ring, -angle * 16, 100 * 16);
    painter.restore();
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, QRectF(rect()), palette().color(QPalette::WindowText), angle_);
}

void BusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void BusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

} // namespace corvane
