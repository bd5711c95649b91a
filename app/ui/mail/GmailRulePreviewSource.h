#pragma once

#include "app/ui/mail/RulePreviewSource.h"

#include <QObject>
#include <QTimer>

namespace corvane {

class LaunchStatus;

// Asks Gmail through the application's Gmail service, on the workers' waiting lane.
class GmailRulePreviewSource final : public QObject, public RulePreviewSource {
public:
    explicit GmailRulePreviewSource(LaunchStatus& state, QObject* parent = nullptr);

    void preview(const MappingRule::Tokens& tokens, const std::vector<LabelRecord>& labels,
                 std::size_t sampleSize, std::stop_token stop, Done done) override;

private:
    LaunchStatus& state_;
};

// The 0.4 s pause on a precise single-shot timer.
class TimerRulePreviewPause final : public QObject, public RulePreviewPause {
public:
    static constexpr int pauseMilliseconds = 400;

    explicit TimerRulePreviewPause(QObject* parent = nullptr);

    void start(std::function<void()> elapsed) override;
    void stop() override;

private:
    QTimer timer_;
    std::function<void()> elapsed_;
};

} // namespace corvane
