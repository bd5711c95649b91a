#pragma once

#include "app/platform/Alerts.h"

#include <deque>
#include <vector>

namespace corvane {

// Alerts for tests: remembers each alert and answers with the next queued button index (the
// first button when nothing is queued).
class FakeAlerts final : public Alerts {
public:
    int run(const Alert& alert) override {
        shown.push_back(alert);
        if (answers.empty()) {
            return 0;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<int> answers;
    std::vector<Alert> shown;
};

} // namespace corvane
