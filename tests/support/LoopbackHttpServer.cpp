#include "tests/support/LoopbackHttpServer.h"

#include "core/platform/PercentDecoding.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace corvane::testing {

namespace {

// Form encoding: "+" is a space, "%2B" a plus.
std::string formDecoded(std::string_view text) {
    // The order matters: "a+b%2Bc" becomes "a b%2Bc" and then "a b+c". Decoding first would turn
    // the encoded plus into a space as well.
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return percentDecodedLeniently(spaced);
}

// Splits before decoding, so an encoded "&" or "=" stays inside its value. Order and repeated
// names are kept, and empty pieces are skipped: "a=1&&b" gives ("a", "1") and ("b", "").
std::vector<std::pair<std::string, std::string>> decodeForm(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> fields;
    while (!text.empty()) {
        auto end = text.find('&');
        std::string_view pair = text.substr(0, end);
        if (!pair.empty()) {
            auto equals = pair.find('=');
            std::string_view name = pair.substr(0, equals);
            std::string_view value =
                equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
            fields.emplace_back(formDecoded(name), formDecoded(value));
        }
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return fields;
}

// A name sent without a value yields an empty string; nullopt means the name did not occur.
std::optional<std::string> firstValue(const std::vector<std::pair<std::string, std::string>>& fields,
                                      const std::string& name) {
    for (const auto& [key, value] : fields) {
        if (key == name)
            return value;
    }
    return std::nullopt;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// Changes ASCII letters only, whatever the locale; header names and the "close" option are
// compared without regard to case.
std::string lowercased(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

std::optional<std::string> LoopbackRequest::queryValue(const std::string& name) const {
    return firstValue(query, name);
}

std::vector<std::string> LoopbackRequest::queryValues(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : query) {
        if (key == name)
            values.push_back(value);
    }
    return values;
}

// Decodes the body anew on each call and does not look at the Content-Type.
std::vector<std::pair<std::string, std::string>> LoopbackRequest::formFields() const {
    return decodeForm(body);
}

std::optional<std::string> LoopbackRequest::formValue(const std::string& name) const {
    return firstValue(formFields(), name);
}

LoopbackResponse LoopbackResponse::json(int status, std::string body) {
    return text(status, std::move(body), "application/json; charset=UTF-8");
}

// Sets no Content-Length: serve() adds it from the body's size.
LoopbackResponse LoopbackResponse::text(int status, std::string body, std::string contentType) {
    LoopbackResponse response;
    response.status = status;
    response.headers.add("Content-Type", std::move(contentType));
    response.body = std::move(body);
    return response;
}

// The connection ends without a byte of answer, so the status and body are never used; a delay set
// on it still runs first.
LoopbackResponse LoopbackResponse::dropped() {
    LoopbackResponse response;
    response.dropConnection = true;
    return response;
}

// A cap of 0 is raised to 1, since otherwise the accept loop would wait for a free slot until the
// stop.
LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::size_t maxConnections)
    : maxConnections_(maxConnections == 0 ? 1 : maxConnections), handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wakeEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (listener_ < 0 || wakeEvent_ < 0) {
        throw std::runtime_error(std::string("loopback server: cannot create a socket: ") +
                                 std::strerror(errno));
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname below reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 128) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // Copied before the close calls, which may change errno.
        std::string reason = std::strerror(errno);
        ::close(listener_);
        ::close(wakeEvent_);
        throw std::runtime_error("loopback server: cannot listen on 127.0.0.1: " + reason);
    }
    port_ = ntohs(address.sin_port);
    // Started last, as the thread uses the descriptors set up above. A client that connects before
    // it runs waits in the listen queue.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    std::uint64_t one = 1;
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a thread in changed_.wait cannot test the flag, miss the
        // change and then sleep through the notification.
        stopping_ = true;
        (void)!::write(wakeEvent_, &one, sizeof(one));
        // Only shut down here, which ends blocked reads and sends; each connection thread closes
        // its own socket.
        for (int socket : openSockets_) {
            ::shutdown(socket, SHUT_RDWR);
        }
    }
    changed_.notify_all();
    // The accept thread goes first because it alone adds to and reaps connectionThreads_, so the
    // list can then be walked without the mutex. The mutex must be free here: each connection
    // thread takes it to finish.
    acceptThread_.join();
    for (auto& thread : connectionThreads_) {
        thread.join();
    }
    ::close(listener_);
    ::close(wakeEvent_);
}

std::string LoopbackHttpServer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

void LoopbackHttpServer::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// Returns a copy so the handler runs without the mutex. One that blocks does not stall other
// connections, and a request already under way keeps the handler it started with.
LoopbackHttpServer::Handler LoopbackHttpServer::currentHandler() const {
    std::lock_guard lock(mutex_);
    return handler_;
}

std::vector<LoopbackRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t LoopbackHttpServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

// Forgets the requests only; the connection counts go on.
void LoopbackHttpServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

std::size_t LoopbackHttpServer::peakConnections() const {
    std::lock_guard lock(mutex_);
    return peakConnections_;
}

std::size_t LoopbackHttpServer::acceptedConnections() const {
    std::lock_guard lock(mutex_);
    return acceptedConnections_;
}

void LoopbackHttpServer::acceptLoop() {
    while (!stopping_) {
        {
            // Bounded: a connection beyond the cap waits in the listen queue until a slot frees.
            std::unique_lock lock(mutex_);
            // The slot found here is still free at the accept below, because only this thread
            // raises activeConnections_.
            changed_.wait(lock, [this] { return stopping_ || activeConnections_ < maxConnections_; });
        }
        pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeEvent_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (stopping_ || (fds[1].revents & POLLIN) != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        // Sends small pieces at once instead of gathering them, so a trickled body keeps its pace.
        int noDelay = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
        std::lock_guard lock(mutex_);
        // Finished threads are joined when the next connection arrives; those left over are joined
        // by the destructor.
        reapFinishedThreads();
        openSockets_.insert(socket);
        ++activeConnections_;
        ++acceptedConnections_;
        peakConnections_ = std::max(peakConnections_, activeConnections_);
        // Started with the mutex held, so the new thread cannot sign itself off before it is in
        // the list.
        connectionThreads_.emplace_back([this, socket] { serve(socket); });
    }
}

// True when the whole duration passed, false when the server stopped. Other notifications of
// changed_ do not shorten the wait.
bool LoopbackHttpServer::waitInterruptibly(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return !changed_.wait_for(lock, duration, [this] { return stopping_.load(); });
}

bool LoopbackHttpServer::sendAll(int socket, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL makes a peer that has gone away an error return instead of a SIGPIPE that
        // would end the process.
        ssize_t count = ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

// The buffer belongs to the connection and outlives the call: bytes read past this request are the
// start of the next. False means no complete request came, and the caller ends the connection.
bool LoopbackHttpServer::readRequest(int socket, std::string& buffer, LoopbackRequest& request) {
    auto readMore = [&]() {
        // The wake event is never read back, so one write stays visible to every thread that polls
        // it.
        pollfd fds[2] = {{socket, POLLIN, 0}, {wakeEvent_, POLLIN, 0}};
        while (true) {
            int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready < 0 || (fds[1].revents & POLLIN) != 0)
                return false;
            break;
        }
        char chunk[16384];
        ssize_t count = ::recv(socket, chunk, sizeof(chunk), 0);
        if (count <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(count));
        return true;
    };

    std::size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
        if (!readMore())
            return false;
    }
    // A view into the buffer, valid only until readMore appends; the header fields are copied out
    // before the body is read.
    std::string_view head(buffer.data(), headerEnd);
    auto lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    auto firstSpace = requestLine.find(' ');
    auto secondSpace = requestLine.find(' ', firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos)
        return false;
    request.method = std::string(requestLine.substr(0, firstSpace));
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is "/a?x=1", the path
    // "/a" and the raw query "x=1". The path is kept undecoded.
    std::string_view target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    auto question = target.find('?');
    request.path = std::string(target.substr(0, question));
    request.rawQuery =
        question == std::string_view::npos ? std::string() : std::string(target.substr(question + 1));
    request.query = decodeForm(request.rawQuery);

    std::size_t contentLength = 0;
    std::string_view rest = lineEnd == std::string_view::npos ? std::string_view{} : head.substr(lineEnd + 2);
    while (!rest.empty()) {
        auto end = rest.find("\r\n");
        std::string_view line = rest.substr(0, end);
        auto colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string name(line.substr(0, colon));
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            request.headers.add(name, std::string(value));
            if (lowercased(name) == "content-length")
                contentLength = std::stoul(std::string(value));
        }
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 2);
    }
    // Skips the blank line's four bytes. With the header end at 50 and a length of 10, the body is
    // bytes 54 to 63 and reading goes on until 64 are there.
    std::size_t bodyStart = headerEnd + 4;
    while (buffer.size() < bodyStart + contentLength) {
        if (!readMore())
            return false;
    }
    request.body = buffer.substr(bodyStart, contentLength);
    buffer.erase(0, bodyStart + contentLength);
    return true;
}

void LoopbackHttpServer::serve(int socket) {
    std::string buffer;
    while (!stopping_) {
        LoopbackRequest request;
        if (!readRequest(socket, buffer, request))
            break;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the handler and any delay, so a test can see a request whose answer
            // is still pending.
            requests_.push_back(request);
        }
        LoopbackResponse response;
        try {
            response = currentHandler()(request);
        } catch (const std::exception& error) {
            response = LoopbackResponse::text(500, std::string("handler failed: ") + error.what());
        }
        if (response.delay.count() > 0 && !waitInterruptibly(response.delay))
            break;
        if (response.dropConnection)
            break;

        std::string head =
            "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers.fields()) {
            head += name + ": " + value + "\r\n";
        }
        // Tells the client where the body ends, as the connection stays open for further requests.
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n";
        if (!response.trickle) {
            if (!sendAll(socket, head + response.body))
                break;
        } else {
            if (!sendAll(socket, head))
                break;
            // At least one byte, or the loop below would never advance.
            std::size_t chunk = std::max<std::size_t>(1, response.trickle->chunkBytes);
            bool ok = true;
            // The interval passes before each piece, the first included: 10 bytes in chunks of 4
            // go out as 4, 4 and 2 after three waits.
            for (std::size_t offset = 0; ok && offset < response.body.size(); offset += chunk) {
                ok = waitInterruptibly(response.trickle->interval) &&
                     sendAll(socket, response.body.substr(offset, chunk));
            }
            if (!ok)
                break;
        }
        auto connection = request.headers.value("Connection");
        if (connection && lowercased(*connection) == "close")
            break;
    }
    ::shutdown(socket, SHUT_RDWR);
    std::lock_guard lock(mutex_);
    // Removed and closed under one lock, so the destructor cannot shut down a descriptor number
    // that has since been reused.
    openSockets_.erase(socket);
    ::close(socket);
    --activeConnections_;
    // A thread cannot join itself, so it leaves its id for the accept thread.
    finishedThreads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
}

void LoopbackHttpServer::reapFinishedThreads() {
    // Called with the mutex held; a listed thread has already released it and is returning.
    for (auto id : finishedThreads_) {
        for (auto it = connectionThreads_.begin(); it != connectionThreads_.end(); ++it) {
            if (it->get_id() == id) {
                it->join();
                connectionThreads_.erase(it);
                break;
            }
        }
    }
    // Ids may be reused once a thread is joined; an old one left here could match a live
    // connection and block the accept loop on it.
    finishedThreads_.clear();
}

} // namespace corvane::testing
