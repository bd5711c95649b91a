#pragma once

#include <QPushButton>

namespace corvane {

// A push button that shows the keyboard focus also when flat: the style draws no frame for a
// flat button, and with it no focus.
class FocusRingButton final : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
