#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace corvane::testing {

// A second process, started by fork before this test starts threads of its own, that talks
// to the test through two pipes: it waits for a byte before each step and answers with one.
class ChildProcess {
public:
    // `steps` runs in the child; it calls `next()` to wait for the parent's go-ahead and
    // `report(byte)` to answer. The child exits with the code `steps` returns.
    using Steps =
        std::function<int(const std::function<void()>& next, const std::function<void(char)>& report)>;

    explicit ChildProcess(const Steps& steps) {
        int toChild[2];
        int toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            const auto next = [fd = toChild[0]] {
                char byte;
                [[maybe_unused]] auto ignored = ::read(fd, &byte, 1);
            };
            const auto report = [fd = toParent[1]](char byte) {
                [[maybe_unused]] auto ignored = ::write(fd, &byte, 1);
            };
            ::_exit(steps(next, report));
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        toChild_ = toChild[1];
        fromChild_ = toParent[0];
    }

    ~ChildProcess() {
        ::close(toChild_);
        ::close(fromChild_);
        if (pid_ > 0) {
            exitCode();
        }
    }

    void go() {
        const char byte = 'g';
        [[maybe_unused]] auto ignored = ::write(toChild_, &byte, 1);
    }

    char answer() {
        char byte = 0;
        return ::read(fromChild_, &byte, 1) == 1 ? byte : '\0';
    }

    int exitCode() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

} // namespace corvane::testing
