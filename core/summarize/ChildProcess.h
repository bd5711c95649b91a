#pragma once

#include "core/platform/Clock.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

// Wakes a ChildProcess::pump from another thread (a stop request, a timer).
class ProcessWaker {
public:
    ProcessWaker();
    ~ProcessWaker();
    ProcessWaker(const ProcessWaker&) = delete;
    ProcessWaker& operator=(const ProcessWaker&) = delete;

    // Any thread, any number of times; async-signal-safe.
    void wake() noexcept;
    int descriptor() const { return readEnd_; }

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
};

// Wakes the waker once the clock has let `after` pass, unless destroyed first.
class ProcessTimer {
public:
    ProcessTimer(Clock& clock, Clock::Duration after, ProcessWaker& waker);
    ~ProcessTimer();
    ProcessTimer(const ProcessTimer&) = delete;
    ProcessTimer& operator=(const ProcessTimer&) = delete;

    bool fired() const { return fired_.load(); }

private:
    std::atomic<bool> fired_{false};
    std::jthread thread_;
};

// A child process in a process group of its own, its output and error read through
// close-on-exec pipes while it runs (so a full pipe never blocks it) and its input fed from a
// file or from bytes. The parent ignores SIGPIPE; the child gets the default back.
class ChildProcess {
public:
    struct Launch {
        std::filesystem::path executable;
        // After the program name.
        std::vector<std::string> arguments;
        std::optional<std::filesystem::path> workingDirectory;
        // Standard input: this file, else these bytes through a pipe, else the null device.
        std::optional<std::filesystem::path> standardInputFile;
        std::optional<std::string> standardInputBytes;
        // The null device when false; never the parent's own descriptors.
        bool captureOutput = true;
        bool captureError = true;
    };

    enum class Progress { finished, woken, deadlinePassed };

    // Starts the process; throws std::system_error when it cannot be started.
    explicit ChildProcess(const Launch& launch);
    // A child still running is killed with its group and reaped.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // Moves data until the child has been reaped and both output pipes reached end of file
    // (finished), the waker fires (woken) or `until` passes (deadlinePassed).
    Progress pump(const ProcessWaker* waker, std::optional<std::chrono::steady_clock::time_point> until);
    // The same, but finished as soon as the child has been reaped, whatever still holds its pipes.
    Progress pumpUntilExit(const ProcessWaker* waker,
                           std::optional<std::chrono::steady_clock::time_point> until);

    bool reaped() const { return reaped_; }
    bool outputOpen() const { return outputFd_ >= 0 || errorFd_ >= 0; }

    // SIGTERM to the whole group, up to `grace` for it to end, then SIGKILL to the group; stops
    // reading and reaps the child. Grandchildren that kept the pipes open die with the group.
    void stop(std::chrono::steady_clock::duration grace);
    // Signals whatever is left of the child's process group, also after the child was reaped.
    void signalGroup(int signal) noexcept;
    // Stops reading and waits for the child to end.
    void abandonOutputAndReap();

    const std::string& output() const { return output_; }
    const std::string& errorOutput() const { return error_; }
    // The exit status, or the signal number of a child ended by a signal; valid once reaped.
    std::int32_t status() const { return status_; }
    bool exitedBySignal() const { return signalled_; }

private:
    Progress pump(const ProcessWaker* waker, std::optional<std::chrono::steady_clock::time_point> until,
                  bool finishAtExit);
    void closeDescriptor(int& fd) noexcept;
    void drain(int& fd, std::string& into);
    void feedInput();
    void reapIfExited();
    void record(int waitStatus);

    pid_t pid_ = -1;
    int pidFd_ = -1;
    int outputFd_ = -1;
    int errorFd_ = -1;
    int inputFd_ = -1;
    std::string input_;
    std::size_t inputWritten_ = 0;
    std::string output_;
    std::string error_;
    bool reaped_ = false;
    std::int32_t status_ = -1;
    bool signalled_ = false;
};

} // namespace corvane
