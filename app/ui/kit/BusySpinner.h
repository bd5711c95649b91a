#pragma once

#include <QWidget>

class QPainter;
class QTimer;

namespace corvane {

// A small turning arc in the palette's text colour, for work of unknown length that sits in a
// row (a sign-in waiting for the browser); a bar would take the row's width.
class BusySpinner final : public QWidget {
    Q_OBJECT

public:
    explicit BusySpinner(QWidget* parent = nullptr, int diameter = 16);

    QSize sizeHint() const override;
    bool isSpinning() const;

    // The spinner as drawn in `rect` at `angle` degrees, for rows a delegate paints.
    static void paint(QPainter& painter, const QRectF& rect, const QColor& color, int angle);
    // The angle after one turn of the spinner's timer.
    static int nextAngle(int angle) { return (angle + 30) % 360; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    int angle_ = 0;
    QTimer* timer_;
};

} // namespace corvane
