#pragma once

#include "app/platform/Alerts.h"

#include <QPointer>
#include <QWidget>

namespace corvane {

// Application-modal QMessageBox alerts. The first button is the accepting default, the last
// the rejecting escape button, whatever their texts.
class MessageBoxAlerts final : public Alerts {
public:
    explicit MessageBoxAlerts(QWidget* parent = nullptr) : parent_(parent) {}

    int run(const Alert& alert) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace corvane
