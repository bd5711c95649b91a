#pragma once

#include "app/platform/FolderChooser.h"

#include <deque>
#include <vector>

namespace corvane {

// An open panel for tests: remembers each panel and answers it with the next queued answer at
// once (nothing queued: the panel stays open until `answer` is called).
class FakeFolderChooser final : public FolderChooser {
public:
    void begin(const OpenPanel& panel, Completion done) override {
        shown.push_back(panel);
        if (!answers.empty()) {
            auto chosen = answers.front();
            answers.pop_front();
            done(std::move(chosen));
            return;
        }
        pending_ = std::move(done);
    }

    bool isOpen() const { return static_cast<bool>(pending_); }
    void answer(std::optional<std::filesystem::path> chosen) {
        auto done = std::move(pending_);
        pending_ = nullptr;
        if (done) {
            done(std::move(chosen));
        }
    }

    std::deque<std::optional<std::filesystem::path>> answers;
    std::vector<OpenPanel> shown;

private:
    Completion pending_;
};

} // namespace corvane
