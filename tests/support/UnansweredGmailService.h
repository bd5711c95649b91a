#pragma once

#include "core/gmail/GmailService.h"

namespace corvane::testing {

// A GmailService that answers nothing: every operation fails as not configured. Test doubles
// derive from it and override just the calls the code under test makes, so an unexpected call
// fails the test loudly.
class UnansweredGmailService : public GmailService {
public:
    std::optional<std::string> profileHistoryId(const std::string&, std::stop_token) override {
        unanswered();
    }
    std::vector<LabelRecord> labels(const std::string&, std::stop_token) override { unanswered(); }
    GmailMessageListPage messages(const std::string&, const std::string&, const std::optional<std::string>&,
                                  std::stop_token) override {
        unanswered();
    }
    GmailMessageMetadata metadata(const std::string&, const std::string&, std::stop_token) override {
        unanswered();
    }
    std::string rawMessage(const std::string&, const std::string&, std::stop_token) override { unanswered(); }
    GmailFullMessage fullMessage(const std::string&, const std::string&, std::stop_token) override {
        unanswered();
    }
    std::string attachment(const std::string&, const std::string&, const std::string&,
                           std::stop_token) override {
        unanswered();
    }
    std::vector<GmailMessageMetadata> thread(const std::string&, const std::string&,
                                             std::stop_token) override {
        unanswered();
    }
    GmailHistoryDelta history(const std::string&, const std::string&, std::stop_token) override {
        unanswered();
    }
    std::int64_t labelThreadCount(const std::string&, const std::string&, std::stop_token) override {
        unanswered();
    }
    GmailThreadSearchPage searchThreads(const std::string&, const std::string&,
                                        const std::optional<std::string>&, std::int64_t,
                                        std::stop_token) override {
        unanswered();
    }

protected:
    [[noreturn]] static void unanswered() { throw GmailServiceError::notConfigured(); }
};

} // namespace corvane::testing
