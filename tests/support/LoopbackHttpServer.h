#pragma once

#include "core/platform/HttpClient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace corvane::testing {

// One request as the server received it.
struct LoopbackRequest {
    std::string method;
    std::string path;     // as sent, still percent-encoded, without the query
    std::string rawQuery; // as sent, without the "?"
    std::vector<std::pair<std::string, std::string>> query; // decoded, in order
    HttpHeaders headers;
    std::string body;

    // The first decoded value of a query item, and every value of it in order.
    std::optional<std::string> queryValue(const std::string& name) const;
    std::vector<std::string> queryValues(const std::string& name) const;
    // The body read as application/x-www-form-urlencoded.
    std::vector<std::pair<std::string, std::string>> formFields() const;
    std::optional<std::string> formValue(const std::string& name) const;
};

// What the handler answers. `delay` waits before anything is sent; `trickle` sends the body in
// chunks with a pause before each; `dropConnection` closes the socket without answering.
struct LoopbackResponse {
    struct Trickle {
        std::size_t chunkBytes = 1;
        std::chrono::milliseconds interval{0};
    };

    int status = 200;
    HttpHeaders headers;
    std::string body;
    std::chrono::milliseconds delay{0};
    std::optional<Trickle> trickle;
    bool dropConnection = false;

    static LoopbackResponse json(int status, std::string body);
    static LoopbackResponse text(int status, std::string body, std::string contentType = "text/plain");
    static LoopbackResponse dropped();
};

// A real HTTP/1.1 server on 127.0.0.1 at a port the system picks, answering each request with the
// handler (called from the connection's thread, possibly from several at once). Connections are
// kept alive; at most `maxConnections` are served at once, later ones wait to be accepted.
// The destructor stops every connection, cutting short any delay, and joins its threads.
class LoopbackHttpServer {
public:
    using Handler = std::function<LoopbackResponse(const LoopbackRequest&)>;

    explicit LoopbackHttpServer(Handler handler, std::size_t maxConnections = 32);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>/"
    std::string baseURL() const;
    std::string url(const std::string& pathWithoutLeadingSlash) const {
        return baseURL() + pathWithoutLeadingSlash;
    }

    void setHandler(Handler handler);
    std::vector<LoopbackRequest> requests() const;
    std::size_t requestCount() const;
    void clearRequests();
    // The most connections that were being served at one time, and how many were accepted.
    std::size_t peakConnections() const;
    std::size_t acceptedConnections() const;

private:
    void acceptLoop();
    void serve(int socket);
    bool waitInterruptibly(std::chrono::milliseconds duration);
    bool readRequest(int socket, std::string& buffer, LoopbackRequest& request);
    bool sendAll(int socket, const std::string& data);

    Handler currentHandler() const;
    void reapFinishedThreads();

    int listener_ = -1;
    int wakeEvent_ = -1;
    std::uint16_t port_ = 0;
    std::size_t maxConnections_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Handler handler_;
    std::vector<LoopbackRequest> requests_;
    std::set<int> openSockets_;
    std::size_t activeConnections_ = 0;
    std::size_t peakConnections_ = 0;
    std::size_t acceptedConnections_ = 0;
    std::list<std::thread> connectionThreads_;
    std::vector<std::thread::id> finishedThreads_;
    std::atomic<bool> stopping_{false};
    std::thread acceptThread_;
};

} // namespace corvane::testing
