#include "tests/support/HeldPipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace corvane::testing {

HeldPipe::HeldPipe(std::filesystem::path path, std::string content, std::chrono::seconds bound)
    : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make the pipe " + path_.string());
    }
    writer_ = std::thread([this, content = std::move(content), bound, released = released_.get_future()] {
        if (released.wait_for(bound) != std::future_status::ready) {
            held_ = true;
        }
        // Opening to write waits for a reader.
        std::ofstream(path_) << content;
        written_ = true;
    });
}

HeldPipe::~HeldPipe() {
    release();
    // A reader that never came would leave the writer waiting: stand in for it.
    int standIn = -1;
    if (!written_) {
        standIn = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    }
    writer_.join();
    if (standIn >= 0) {
        ::close(standIn);
    }
}

void HeldPipe::release() {
    if (!releasedOnce_) {
        releasedOnce_ = true;
        released_.set_value();
    }
}

} // namespace corvane::testing
