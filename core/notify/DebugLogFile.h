#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// debug.log: one line per message, "<ISO-8601 UTC time> <text>". The file is opened for append
// (mode 0600 when created) on the first line and kept open; each line is one write call under
// a lock, so lines from several threads never interleave. Lines written before the location is
// first set are kept (the newest few) and written once it is known.
class DebugLogFile {
public:
    DebugLogFile() = default;
    ~DebugLogFile();
    DebugLogFile(const DebugLogFile&) = delete;
    DebugLogFile& operator=(const DebugLogFile&) = delete;

    // Lines kept while no location was ever set: at most this many, and this many bytes.
    static constexpr std::size_t earlyLineLimit = 256;
    static constexpr std::size_t earlyByteLimit = 256 * 1024;

    // No location switches the file off. A new location is opened with the next line.
    void setLocation(std::optional<std::filesystem::path> location) noexcept;

    // Appends one line; a file that cannot be opened loses the line, and the next one tries again.
    void append(std::string_view text, std::chrono::system_clock::time_point now) noexcept;

    // The bytes written for one text. Invalid UTF-8 is replaced, and every line after a line
    // break inside the text is indented, so a text cannot forge a dated line of its own.
    static std::string formatLine(std::string_view text, std::chrono::system_clock::time_point now);

private:
    // Opens the file when needed and writes one formatted line; the lock must be held.
    void writeLocked(const std::string& line);

    std::mutex mutex_;
    bool locationWasSet_ = false;
    std::deque<std::string> earlyLines_;
    std::size_t earlyBytes_ = 0;
    std::optional<std::filesystem::path> location_;
    int descriptor_ = -1;
};

} // namespace corvane
