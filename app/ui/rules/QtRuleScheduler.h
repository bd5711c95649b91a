#pragma once

#include "app/ui/rules/RuleScheduler.h"

#include <QObject>

namespace corvane {

// Runs tasks on the GUI thread with precise single-shot timers; tasks die with `context`.
class QtRuleScheduler final : public RuleScheduler {
public:
    explicit QtRuleScheduler(QObject* context) : context_(context) {}

    void schedule(Duration delay, std::function<void()> task) override;

private:
    QObject* context_;
};

} // namespace corvane
