#pragma once

#include <QString>
#include <QStringList>

namespace corvane {

// One alert: its texts and its buttons, the first being the default and the last "Cancel".
struct Alert {
    enum class Style { standard, warning };
    Style style = Style::standard;
    QString message;
    QString informative;
    QStringList buttons;
};

// Stands in for application-modal alerts.
class Alerts {
public:
    virtual ~Alerts() = default;

    // Shows the alert until the user answers; the index of the chosen button (the last one,
    // "Cancel", when the alert is closed otherwise).
    virtual int run(const Alert& alert) = 0;
};

} // namespace corvane
