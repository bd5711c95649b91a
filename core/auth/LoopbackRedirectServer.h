#pragma once

#include "core/auth/OAuthLoopbackRequest.h"
#include "core/platform/Clock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvane {

// The HTTP listener behind the sign-in's redirect address: 127.0.0.1 only, on a port the system
// picks, for one sign-in. It reads each request up to the end of its head (at most 65,536 bytes),
// hands the query items of every redirect to the waiting sign-in, and answers each redirect with
// the one page the sign-in sets when it has ended. Requests that are no redirect are closed
// without an answer. All operations may be called from any thread.
class LoopbackRedirectServer {
public:
    static constexpr std::size_t maxRequestHeadBytes = 65'536;

    using Redirect = std::vector<QueryItem>;

    // Creates and binds the socket; throws std::system_error. Nothing is accepted before start().
    explicit LoopbackRedirectServer(Clock& clock = SystemClock::shared());
    ~LoopbackRedirectServer();
    LoopbackRedirectServer(const LoopbackRedirectServer&) = delete;
    LoopbackRedirectServer& operator=(const LoopbackRedirectServer&) = delete;

    // Starts listening and answers the port. Throws CancellationError when stopped already.
    std::uint16_t start();

    // The query items of the next redirect: one that arrived earlier at once, else the next to
    // arrive. `onArmed` runs once the wait is in place (before the wait begins), so a redirect
    // that arrives at once is still received. Throws `timeoutError` after the time-out and
    // CancellationError once stopped.
    Redirect nextRedirectResult(std::chrono::milliseconds timeout, std::exception_ptr timeoutError,
                                const std::function<void()>& onArmed = {});

    // Sets the page for every redirect connection, unless one is set already, and sends it to
    // those waiting.
    void answer(const std::string& page);

    // Stops for good: a wait fails, nothing new is accepted, and unless a page was set, browsers
    // get the "Sign-in stopped" page. Connections already accepted still end by the read rules.
    void stop();

    bool isStopped() const;

private:
    struct Connection {
        int socket = -1;
        std::string buffer;
    };
    struct Waiter {
        std::int64_t generation = 0;
        std::optional<Redirect> redirect;
        std::exception_ptr error;
    };

    void serve();
    // Reads what the connection has; false once it is done with (answered, pending or closed).
    bool readFrom(Connection& connection);
    void deliver(Redirect redirect);
    void failWaiter(std::exception_ptr error);
    void fireTimeout(std::int64_t generation, std::exception_ptr timeoutError);
    void wake();
    static void sendPage(int socket, const std::string& page);

    Clock& clock_;
    int listener_ = -1;
    int wakeEvent_ = -1;

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::optional<Waiter> redirectWaiter_;
    std::deque<Redirect> queuedRedirects_;
    std::int64_t waitGeneration_ = 0;
    std::vector<int> pendingConnections_;
    std::optional<std::string> answer_;
    bool listening_ = false;
    bool isStopped_ = false;
    bool shuttingDown_ = false;
    std::thread serving_;
};

} // namespace corvane
