#pragma once

#include <QPushButton>

namespace corvane {

// A push button that shows the keyboard focus also when flat: the style draws no frame for a
// flat button, and with it no focus. A button that lays out widgets of its own (a label title
// with a chevron) takes its size hints from that layout: QPushButton's look only at its text.
class FocusRingButton final : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
