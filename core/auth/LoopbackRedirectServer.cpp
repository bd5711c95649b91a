#include "core/auth/LoopbackRedirectServer.h"

#include "core/auth/OAuthBrowserPage.h"
#include "core/base/CancellationError.h"
#include "core/platform/Utf8.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane {

namespace {

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void closeSocket(int socket) {
    if (socket >= 0) {
        ::close(socket);
    }
}

} // namespace

LoopbackRedirectServer::LoopbackRedirectServer(Clock& clock) : clock_(clock) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) {
        throwErrno("socket");
    }
    const int enable = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &enable, sizeof enable);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        ::close(listener_);
        throw std::system_error(error, std::generic_category(), "bind 127.0.0.1");
    }
    wakeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeEvent_ < 0) {
        const int error = errno;
        ::close(listener_);
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
}

LoopbackRedirectServer::~LoopbackRedirectServer() {
    {
        std::lock_guard guard(lock_);
        shuttingDown_ = true;
    }
    wake();
    if (serving_.joinable()) {
        serving_.join();
    }
    std::lock_guard guard(lock_);
    for (int socket : pendingConnections_) {
        closeSocket(socket);
    }
    closeSocket(listener_);
    closeSocket(wakeEvent_);
}

std::uint16_t LoopbackRedirectServer::start() {
    std::lock_guard guard(lock_);
    if (isStopped_) {
        throw CancellationError();
    }
    if (::listen(listener_, 16) != 0) {
        throwErrno("listen");
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throwErrno("getsockname");
    }
    listening_ = true;
    serving_ = std::thread([this] { serve(); });
    return ntohs(address.sin_port);
}

bool LoopbackRedirectServer::isStopped() const {
    std::lock_guard guard(lock_);
    return isStopped_;
}

void LoopbackRedirectServer::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeEvent_, &one, sizeof one);
}

void LoopbackRedirectServer::serve() {
    std::vector<Connection> connections;
    for (;;) {
        bool accepting = false;
        {
            std::lock_guard guard(lock_);
            if (shuttingDown_) {
                break;
            }
            accepting = listening_;
            if (!accepting && listener_ >= 0) {
                // Stopped: release the port; accepted connections still run to their end.
                ::close(listener_);
                listener_ = -1;
            }
            if (!accepting && connections.empty()) {
                break;
            }
        }
        std::vector<pollfd> watched;
        watched.push_back({wakeEvent_, POLLIN, 0});
        if (accepting) {
            watched.push_back({listener_, POLLIN, 0});
        }
        for (const auto& connection : connections) {
            watched.push_back({connection.socket, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWaiter(std::make_exception_ptr(std::system_error(errno, std::generic_category(), "poll")));
            break;
        }
        if (watched[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto drained = ::read(wakeEvent_, &count, sizeof count);
        }
        // Connections first, with the list as it was polled; new ones are appended after.
        const std::size_t offset = accepting ? 2 : 1;
        std::vector<Connection> remaining;
        for (std::size_t index = 0; index < connections.size(); ++index) {
            if (watched[offset + index].revents == 0 || readFrom(connections[index])) {
                remaining.push_back(std::move(connections[index]));
            }
        }
        connections = std::move(remaining);
        if (accepting && watched[1].revents != 0) {
            std::lock_guard guard(lock_);
            if (listening_) {
                const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (socket >= 0) {
                    // A browser that stops reading must not hold the sign-in forever.
                    const timeval sendLimit{5, 0};
                    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
                    connections.push_back({socket, {}});
                }
            }
        }
    }
    for (auto& connection : connections) {
        closeSocket(connection.socket);
    }
}

bool LoopbackRedirectServer::readFrom(Connection& connection) {
    char chunk[maxRequestHeadBytes];
    const ssize_t received = ::recv(connection.socket, chunk, sizeof chunk, 0);
    if (received < 0 && errno == EINTR) {
        return true;
    }
    const bool finished = received <= 0;
    if (received > 0) {
        connection.buffer.append(chunk, static_cast<std::size_t>(received));
    }
    if (!utf8::isValid(connection.buffer)) {
        closeSocket(connection.socket);
        return false;
    }
    auto request = OAuthLoopbackRequest::parse(connection.buffer);
    switch (request.kind) {
    case OAuthLoopbackRequest::Kind::redirect: {
        std::optional<std::string> page;
        {
            std::lock_guard guard(lock_);
            if (answer_) {
                page = answer_;
            } else {
                pendingConnections_.push_back(connection.socket);
            }
        }
        // Handed over before the browser has its page, so a redirect the browser saw answered is
        // always one the flow can take.
        deliver(std::move(request.items));
        if (page) {
            sendPage(connection.socket, *page);
        }
        return false;
    }
    case OAuthLoopbackRequest::Kind::ignore:
        closeSocket(connection.socket);
        return false;
    case OAuthLoopbackRequest::Kind::needMoreData:
        break;
    }
    if (finished || connection.buffer.size() > maxRequestHeadBytes) {
        closeSocket(connection.socket);
        return false;
    }
    return true;
}

void LoopbackRedirectServer::sendPage(int socket, const std::string& page) {
    const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
        std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    std::size_t sent = 0;
    while (sent < response.size()) {
        const ssize_t count = ::send(socket, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        sent += static_cast<std::size_t>(count);
    }
    ::shutdown(socket, SHUT_WR);
    ::close(socket);
}

void LoopbackRedirectServer::deliver(Redirect redirect) {
    std::lock_guard guard(lock_);
    if (redirectWaiter_ && !redirectWaiter_->redirect && !redirectWaiter_->error) {
        redirectWaiter_->redirect = std::move(redirect);
        changed_.notify_all();
    } else {
        queuedRedirects_.push_back(std::move(redirect));
    }
}

void LoopbackRedirectServer::failWaiter(std::exception_ptr error) {
    std::lock_guard guard(lock_);
    if (redirectWaiter_ && !redirectWaiter_->redirect && !redirectWaiter_->error) {
        redirectWaiter_->error = std::move(error);
        changed_.notify_all();
    }
}

void LoopbackRedirectServer::fireTimeout(std::int64_t generation, std::exception_ptr timeoutError) {
    std::lock_guard guard(lock_);
    if (waitGeneration_ == generation && redirectWaiter_ && redirectWaiter_->generation == generation &&
        !redirectWaiter_->redirect && !redirectWaiter_->error) {
        redirectWaiter_->error = std::move(timeoutError);
        changed_.notify_all();
    }
}

LoopbackRedirectServer::Redirect
LoopbackRedirectServer::nextRedirectResult(std::chrono::milliseconds timeout, std::exception_ptr timeoutError,
                                           const std::function<void()>& onArmed) {
    std::optional<Redirect> ready;
    std::exception_ptr failure;
    std::int64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        if (!queuedRedirects_.empty()) {
            ready = std::move(queuedRedirects_.front());
            queuedRedirects_.pop_front();
        } else {
            generation = ++waitGeneration_;
            if (isStopped_) {
                failure = std::make_exception_ptr(CancellationError());
            } else {
                redirectWaiter_ = Waiter{generation, std::nullopt, nullptr};
            }
        }
    }
    if (ready || failure) {
        if (onArmed) {
            onArmed();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*ready);
    }

    std::jthread timer([this, generation, timeout, timeoutError](std::stop_token stop) {
        if (clock_.sleepFor(timeout, stop)) {
            fireTimeout(generation, timeoutError);
        }
    });
    if (onArmed) {
        onArmed();
    }
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return redirectWaiter_->redirect || redirectWaiter_->error; });
    Waiter outcome = std::move(*redirectWaiter_);
    redirectWaiter_.reset();
    guard.unlock();
    timer.request_stop();
    if (outcome.error) {
        std::rethrow_exception(outcome.error);
    }
    return std::move(*outcome.redirect);
}

void LoopbackRedirectServer::answer(const std::string& page) {
    std::vector<int> waiting;
    std::string chosen;
    {
        std::lock_guard guard(lock_);
        if (!answer_) {
            answer_ = page;
        }
        chosen = *answer_;
        waiting.swap(pendingConnections_);
    }
    for (int socket : waiting) {
        sendPage(socket, chosen);
    }
}

void LoopbackRedirectServer::stop() {
    {
        std::lock_guard guard(lock_);
        isStopped_ = true;
        listening_ = false;
        if (!serving_.joinable()) {
            closeSocket(listener_);
            listener_ = -1;
        } else if (listener_ >= 0) {
            // Refuses new browsers at once; the serving thread closes the socket when it wakes.
            ::shutdown(listener_, SHUT_RDWR);
        }
    }
    failWaiter(std::make_exception_ptr(CancellationError()));
    wake();
    answer(OAuthBrowserPage::stoppedPage());
}

} // namespace corvane
