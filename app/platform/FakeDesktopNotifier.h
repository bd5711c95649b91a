/*
 * Answers the notifier interface from plain fields: a test sets available and failingId
 * beforehand, reads the recorded calls afterwards, and plays the user with invoke, which reaches
 * the handler stored by setActionHandler.
 */
#pragma once

#include "app/platform/DesktopNotifier.h"

#include <utility>

namespace corvane {

// A notification server in memory: records what was posted and withdrawn.
class FakeDesktopNotifier final : public DesktopNotifier {
public:
    QCoro::Task<bool> connectToServer() override {
        ++connectCalls;
        co_return bool(available);
    }
    std::string unavailableReason() const override { return "no server in this test"; }
    QCoro::Task<std::optional<std::string>> post(Request request) override {
        // Recorded before the failure check, so a refused request still appears in posted.
        posted.push_back(request);
        if (failingId && *failingId == request.id) {
            co_return std::optional<std::string>("refused");
        }
        co_return std::nullopt;
    }
    void withdraw(const std::vector<std::string>& ids) override {
        // Appended as given, without a look at posted, so unknown and repeated ids are kept too.
        withdrawn.insert(withdrawn.end(), ids.begin(), ids.end());
    }
    void setActionHandler(ActionHandler handler) override { handler_ = std::move(handler); }

    void invoke(const std::string& id, const std::string& action) const {
        if (handler_) {
            handler_(id, action);
        }
    }

    bool available = true;
    std::optional<std::string> failingId;
    int connectCalls = 0;
    std::vector<Request> posted;
    std::vector<std::string> withdrawn;

private:
    ActionHandler handler_;
};

} // namespace corvane
