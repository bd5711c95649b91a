#pragma once

#include "app/platform/UrlOpener.h"

#include <functional>
#include <mutex>
#include <vector>

namespace corvane {

// A browser for tests: remembers the addresses it was asked to open and hands each one to
// `onOpen` (a browser stand-in), on the caller's thread.
class FakeUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl& url) override {
        if (!isWebAddress(url)) {
            return false;
        }
        std::function<void(const QUrl&)> handler;
        {
            std::lock_guard lock(mutex_);
            opened_.push_back(url);
            handler = onOpen;
        }
        if (handler) {
            handler(url);
        }
        return true;
    }

    std::vector<QUrl> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

    std::function<void(const QUrl&)> onOpen;

private:
    mutable std::mutex mutex_;
    std::vector<QUrl> opened_;
};

} // namespace corvane
