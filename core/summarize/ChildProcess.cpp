/*
 * Runs a program in a process group of its own and moves its input and output without blocking on
 * a single pipe. The constructor creates the pipes, spawns the child and keeps only the parent's
 * ends; pump then polls those ends, the process descriptor and an optional waker, and passes ready
 * pipes to drain or feedInput. A descriptor field of -1 means closed, and pump leaves such fields
 * out of its poll. Once record has set reaped_, no path waits for the child again, because its pid
 * may by then belong to another process.
 */
#include "core/summarize/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <system_error>

extern char** environ;

namespace corvane {

namespace {

constexpr std::size_t readBufferSize = 65536;

// Takes the code as an argument because posix_spawn returns its error instead of setting errno.
[[noreturn]] void throwErrno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

std::array<int, 2> makePipe() {
    std::array<int, 2> ends{-1, -1};
    // Close-on-exec is set as the pipe is created, so a child started by another thread at that
    // moment cannot inherit an end. A stray copy of a write end would keep the reader from ever
    // seeing end of file.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        throwErrno(errno, "could not create a pipe");
    }
    return ends;
}

void setNonBlocking(int fd) {
    // The current flags are read first so that adding O_NONBLOCK keeps the others.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writing to a pipe whose reader is gone must fail with EPIPE, not end the application.
void ignoreSigpipe() {
    // The signal's disposition belongs to the whole process, so setting it once covers every later
    // child.
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// Closes whatever it still holds when a launch step throws.
struct Descriptors {
    std::vector<int> fds;
    ~Descriptors() {
        for (int fd : fds) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    // Gives up ownership of a descriptor so the destructor no longer closes it. Passing -1, as for
    // a stream that is not captured, changes nothing.
    int take(int& fd) {
        for (int& held : fds) {
            if (held == fd) {
                held = -1;
            }
        }
        return fd;
    }
};

class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attributes);
    }
    // A copy would destroy the same spawn objects twice.
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

} // namespace

ProcessWaker::ProcessWaker() {
    std::array<int, 2> ends{-1, -1};
    // Both ends are non-blocking, so wake returns at once even when the pipe is full.
    if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
        throwErrno(errno, "could not create a pipe");
    }
    readEnd_ = ends[0];
    writeEnd_ = ends[1];
}

ProcessWaker::~ProcessWaker() {
    ::close(readEnd_);
    ::close(writeEnd_);
}

void ProcessWaker::wake() noexcept {
    const char byte = 1;
    // A full pipe already wakes the reader.
    [[maybe_unused]] const auto written = ::write(writeEnd_, &byte, 1);
}

ProcessTimer::ProcessTimer(Clock& clock, Clock::Duration after, ProcessWaker& waker)
    : thread_([this, &clock, after, &waker](std::stop_token stop) {
          if (clock.sleepFor(after, stop)) {
              // Set before the wake, so a pump woken by this timer already finds fired() true.
              fired_.store(true);
              waker.wake();
          }
      }) {}

// Destroying the jthread requests a stop and joins, which cuts the sleep short. The clock and the
// waker must therefore outlive the timer.
ProcessTimer::~ProcessTimer() = default;

ChildProcess::ChildProcess(const Launch& launch) {
    ignoreSigpipe();
    SpawnSetup setup;
    // When a constructor throws, the object's own destructor does not run, so until the launch has
    // succeeded this local is what closes the pipes.
    Descriptors held;

    int childInput = -1;
    if (!launch.standardInputFile && launch.standardInputBytes) {
        const auto ends = makePipe();
        held.fds.insert(held.fds.end(), {ends[0], ends[1]});
        childInput = ends[0];
        inputFd_ = ends[1];
        // Copied because feedInput goes on writing it during later pumps, when the launch
        // description may be gone.
        input_ = *launch.standardInputBytes;
    }
    int childOutput = -1;
    if (launch.captureOutput) {
        const auto ends = makePipe();
        held.fds.insert(held.fds.end(), {ends[0], ends[1]});
        outputFd_ = ends[0];
        childOutput = ends[1];
    }
    int childError = -1;
    if (launch.captureError) {
        const auto ends = makePipe();
        held.fds.insert(held.fds.end(), {ends[0], ends[1]});
        errorFd_ = ends[0];
        childError = ends[1];
    }

    // The child performs these actions in the order they are added. Its copies on 0, 1 and 2 stay
    // open across the exec, while the original pipe ends close.
    auto& actions = setup.actions;
    if (launch.standardInputFile) {
        ::posix_spawn_file_actions_addopen(&actions, 0, launch.standardInputFile->c_str(), O_RDONLY, 0);
    } else if (childInput >= 0) {
        ::posix_spawn_file_actions_adddup2(&actions, childInput, 0);
    } else {
        ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    if (childOutput >= 0) {
        ::posix_spawn_file_actions_adddup2(&actions, childOutput, 1);
    } else {
        ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    if (childError >= 0) {
        ::posix_spawn_file_actions_adddup2(&actions, childError, 2);
    } else {
        ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Added after the opens, so a relative input path is still resolved against the parent's
    // directory.
    if (launch.workingDirectory) {
        ::posix_spawn_file_actions_addchdir_np(&actions, launch.workingDirectory->c_str());
    }

    // An ignored signal and the signal mask both survive an exec, so the child is given the
    // default SIGPIPE and an empty mask. Process group 0 makes a new group whose id is the child's
    // pid, which is why killpg can be called with pid_.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t noneBlocked;
    sigemptyset(&noneBlocked);
    ::posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    ::posix_spawnattr_setsigmask(&setup.attributes, &noneBlocked);
    ::posix_spawnattr_setpgroup(&setup.attributes, 0);
    ::posix_spawnattr_setflags(&setup.attributes,
                               POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // All texts are in place before their pointers are taken, since growing the vector could move
    // the strings. For /bin/sh with the arguments -c and ls, argv becomes "/bin/sh", "-c", "ls",
    // nullptr.
    std::vector<std::string> argumentTexts{launch.executable.string()};
    argumentTexts.insert(argumentTexts.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& text : argumentTexts) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);

    const int error =
        ::posix_spawn(&pid_, launch.executable.c_str(), &actions, &setup.attributes, argv.data(), environ);
    if (error != 0) {
        pid_ = -1;
        throwErrno(error, "could not start " + launch.executable.string());
    }

    // The child holds its own copies now.
    for (int* fd : {&childInput, &childOutput, &childError}) {
        // If the parent kept the child's write ends, reading its output would never reach end of
        // file.
        if (*fd >= 0) {
            ::close(held.take(*fd));
        }
    }
    // From here the members own the parent's ends and the destructor closes them.
    held.take(outputFd_);
    held.take(errorFd_);
    held.take(inputFd_);
    for (int fd : {outputFd_, errorFd_, inputFd_}) {
        if (fd >= 0) {
            setNonBlocking(fd);
        }
    }
    // With no bytes to send, closing now gives the child end of file without waiting for a pump.
    if (inputFd_ >= 0 && input_.empty()) {
        closeDescriptor(inputFd_);
    }
    // This descriptor becomes readable when the child exits. If the call fails it is -1, and pump
    // checks for the exit at short intervals instead.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess() {
    // The pid must be positive, since killpg with 0 would signal the parent's own group. After
    // SIGKILL the blocking wait keeps the child from staying behind as a zombie.
    if (!reaped_ && pid_ > 0) {
        ::killpg(pid_, SIGKILL);
        int waitStatus = 0;
        while (::waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
        }
    }
    closeDescriptor(outputFd_);
    closeDescriptor(errorFd_);
    closeDescriptor(inputFd_);
    closeDescriptor(pidFd_);
}

void ChildProcess::closeDescriptor(int& fd) noexcept {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Reads until the pipe is empty or ended. fd refers to the member itself, so closing it sets the
// member to -1 and ends the loop.
void ChildProcess::drain(int& fd, std::string& into) {
    char buffer[readBufferSize];
    while (fd >= 0) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            into.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            closeDescriptor(fd);
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return;
        } else {
            // A read error counts as the end of the output.
            closeDescriptor(fd);
        }
    }
}

// Writes as much as the pipe accepts and keeps its place in inputWritten_. If 100,000 bytes are
// due and the pipe takes 65,536, the next call resumes with the remaining 34,464. Closing the
// descriptor at the end is what tells the child its input is complete.
void ChildProcess::feedInput() {
    while (inputFd_ >= 0 && inputWritten_ < input_.size()) {
        const ssize_t count = ::write(inputFd_, input_.data() + inputWritten_, input_.size() - inputWritten_);
        if (count > 0) {
            inputWritten_ += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            // The child stopped reading (EPIPE): the rest is not wanted.
            break;
        }
    }
    closeDescriptor(inputFd_);
}

void ChildProcess::record(int waitStatus) {
    reaped_ = true;
    if (WIFEXITED(waitStatus)) {
        status_ = WEXITSTATUS(waitStatus);
    } else if (WIFSIGNALED(waitStatus)) {
        status_ = WTERMSIG(waitStatus);
        signalled_ = true;
    }
    // The output pipes stay open, as they may hold unread bytes or a grandchild may still be
    // writing. The process descriptor must go: it would stay readable and make every later poll
    // return at once.
    closeDescriptor(inputFd_);
    closeDescriptor(pidFd_);
}

void ChildProcess::reapIfExited() {
    if (reaped_) {
        return;
    }
    int waitStatus = 0;
    pid_t result;
    do {
        // WNOHANG gives 0 while the child is still running, which leaves the state unchanged.
        result = ::waitpid(pid_, &waitStatus, WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == pid_) {
        record(waitStatus);
    }
}

ChildProcess::Progress ChildProcess::pump(const ProcessWaker* waker,
                                          std::optional<std::chrono::steady_clock::time_point> until) {
    return pump(waker, until, false);
}

ChildProcess::Progress
ChildProcess::pumpUntilExit(const ProcessWaker* waker,
                            std::optional<std::chrono::steady_clock::time_point> until) {
    return pump(waker, until, true);
}

ChildProcess::Progress ChildProcess::pump(const ProcessWaker* waker,
                                          std::optional<std::chrono::steady_clock::time_point> until,
                                          bool finishAtExit) {
    using namespace std::chrono;
    while (true) {
        reapIfExited();
        // The exit alone is not enough for a plain pump, because output may still be waiting in
        // the pipes. With finishAtExit those bytes are left unread. This test precedes the
        // deadline, so a child that has finished counts as finished even when the time is up.
        if (reaped_ && (finishAtExit || !outputOpen())) {
            return Progress::finished;
        }
        // Built anew each round because descriptors close along the way.
        std::vector<pollfd> polled;
        const auto watch = [&](int fd, short events) {
            if (fd >= 0) {
                polled.push_back({fd, events, 0});
            }
        };
        watch(outputFd_, POLLIN);
        watch(errorFd_, POLLIN);
        watch(inputFd_, POLLOUT);
        watch(pidFd_, POLLIN);
        watch(waker ? waker->descriptor() : -1, POLLIN);

        int timeout = -1;
        if (until) {
            // Rounded up so that 0.4 ms left waits 1 ms instead of counting as passed. The cap
            // keeps the value within an int; a longer wait simply goes round the loop again.
            const auto left = ceil<milliseconds>(*until - steady_clock::now()).count();
            if (left <= 0) {
                return Progress::deadlinePassed;
            }
            timeout = static_cast<int>(std::min<long long>(left, 1'000'000));
        }
        // Without a process descriptor the exit is noticed by looking now and then.
        if (!reaped_ && pidFd_ < 0) {
            // No limit becomes 20 ms and 500 becomes 20, while 5 stays 5.
            timeout = timeout < 0 ? 20 : std::min(timeout, 20);
        }
        const int ready = ::poll(polled.data(), polled.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwErrno(errno, "could not wait for the command");
        }
        for (const auto& entry : polled) {
            // Hang-ups and errors count as ready too, so drain or feedInput meets them and closes
            // the pipe. The process descriptor needs no branch: its event ends the poll, and the
            // next round reaps the child.
            if (entry.revents == 0) {
                continue;
            }
            if (entry.fd == outputFd_) {
                drain(outputFd_, output_);
            } else if (entry.fd == errorFd_) {
                drain(errorFd_, error_);
            } else if (entry.fd == inputFd_) {
                feedInput();
            } else if (waker && entry.fd == waker->descriptor()) {
                // The waker is last in the list, so output ready in the same round is collected
                // first. Its byte is not read here, so a later pump with the same waker returns
                // woken again.
                return Progress::woken;
            }
        }
    }
}

void ChildProcess::stop(std::chrono::steady_clock::duration grace) {
    ::killpg(pid_, SIGTERM);
    // Pumping during the grace period keeps a child that is still writing from blocking on a full
    // pipe. No waker is passed, since one that has already fired would end the wait at once.
    pump(nullptr, std::chrono::steady_clock::now() + grace);
    ::killpg(pid_, SIGKILL);
    abandonOutputAndReap();
}

void ChildProcess::signalGroup(int signal) noexcept {
    ::killpg(pid_, signal);
}

void ChildProcess::abandonOutputAndReap() {
    // The pipes close before the blocking wait: a child stuck writing to a full pipe then gets an
    // error or SIGPIPE and cannot hold up the wait.
    closeDescriptor(outputFd_);
    closeDescriptor(errorFd_);
    closeDescriptor(inputFd_);
    if (!reaped_) {
        int waitStatus = 0;
        pid_t result;
        do {
            result = ::waitpid(pid_, &waitStatus, 0);
        } while (result < 0 && errno == EINTR);
        if (result == pid_) {
            record(waitStatus);
        }
    }
}

} // namespace corvane
