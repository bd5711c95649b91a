#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace corvane::testing {

// A named pipe in a file's place whose writer comes only once released: opening it to read waits
// until then, so a read on the GUI thread holds the event loop. The writer comes anyway after
// `bound`, so a read that held the thread ends, and heldItsReader() says so.
class HeldPipe {
public:
    HeldPipe(std::filesystem::path path, std::string content,
             std::chrono::seconds bound = std::chrono::seconds(10));
    ~HeldPipe();
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;

    // Lets the writer come; call it after the call that must not wait for the file.
    void release();
    // Whether the bound passed before the release: whoever should have released it was held.
    bool heldItsReader() const { return held_; }

private:
    std::filesystem::path path_;
    std::promise<void> released_;
    bool releasedOnce_ = false;
    std::atomic<bool> held_{false};
    std::atomic<bool> written_{false};
    std::thread writer_;
};

} // namespace corvane::testing
