#pragma once

#include <QWidget>

namespace corvane {

// The one-pixel separator line between rows and areas.
class HairlineDivider final : public QWidget {
public:
    explicit HairlineDivider(Qt::Orientation axis, QWidget* parent = nullptr);

    // Fills `rect`'s first line with the separator colour.
    static void paintHorizontal(QPainter& painter, const QRect& rect, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
