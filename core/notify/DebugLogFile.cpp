/*
 * Turns each text into a dated line, then either queues it or writes it, depending on whether a
 * location was ever set. append does the formatting before it takes the mutex, so the lock covers
 * just the queue and the write. setLocation takes the same mutex, closes the old descriptor and
 * sends the queued lines through writeLocked, in the order they came.
 */
#include "core/notify/DebugLogFile.h"

#include "core/notify/LogMessage.h"
#include "core/platform/Utf8.h"

#include <fcntl.h>
#include <unistd.h>

namespace corvane {

DebugLogFile::~DebugLogFile() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void DebugLogFile::setLocation(std::optional<std::filesystem::path> location) noexcept {
    std::lock_guard lock(mutex_);
    if (descriptor_ >= 0)
        ::close(descriptor_);
    // Marks the file as closed, so writeLocked opens the new path instead of writing to a
    // descriptor number the system may have reused.
    descriptor_ = -1;
    location_ = std::move(location);
    // Set for an empty location too: from then on append drops lines instead of queueing them, and
    // those queued so far are discarded below.
    locationWasSet_ = true;
    if (location_) {
        for (const std::string& line : earlyLines_)
            writeLocked(line);
    }
    earlyLines_.clear();
    earlyBytes_ = 0;
}

std::string DebugLogFile::formatLine(std::string_view text, std::chrono::system_clock::time_point now) {
    std::string clean = utf8::isValid(text) ? std::string(text) : utf8::sanitized(text);
    std::string line = logTimestamp(now);
    line.reserve(line.size() + clean.size() + 2);
    line += ' ';
    for (std::size_t i = 0; i < clean.size(); ++i) {
        char c = clean[i];
        // The line feed that follows makes the break, so "a\r\nb" gives one break, not two.
        if (c == '\r' && i + 1 < clean.size() && clean[i + 1] == '\n')
            continue;
        if (c == '\r' || c == '\n') {
            line += "\n\t";
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

void DebugLogFile::append(std::string_view text, std::chrono::system_clock::time_point now) noexcept {
    try {
        std::string line = formatLine(text, now);
        std::lock_guard lock(mutex_);
        if (!locationWasSet_) {
            earlyBytes_ += line.size();
            earlyLines_.push_back(std::move(line));
            // Evicts the oldest first. A single line of 300000 bytes exceeds the limit of 262144
            // and is itself evicted, leaving an empty queue and a count of 0.
            while (!earlyLines_.empty() &&
                   (earlyLines_.size() > earlyLineLimit || earlyBytes_ > earlyByteLimit)) {
                earlyBytes_ -= earlyLines_.front().size();
                earlyLines_.pop_front();
            }
            return;
        }
        writeLocked(line);
    } catch (...) {
        // Out of memory while formatting: the line is lost, the caller goes on.
    }
}

void DebugLogFile::writeLocked(const std::string& line) {
    if (!location_)
        return;
    if (descriptor_ < 0) {
        descriptor_ = ::open(location_->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (descriptor_ < 0)
            return;
    }
    // A failed or short write loses (part of) this line only.
    [[maybe_unused]] ssize_t written = ::write(descriptor_, line.data(), line.size());
}

} // namespace corvane
