#pragma once

#include "core/base/LoggableError.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// Response or request headers in arrival order; names are looked up ignoring ASCII case.
class HttpHeaders {
public:
    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<std::pair<std::string, std::string>> fields) : fields_(fields) {}

    void add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }
    // The first value of the header, if present.
    std::optional<std::string> value(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }

    bool operator==(const HttpHeaders&) const = default;

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

enum class HttpMethod { get, post };

struct HttpRequest {
    HttpMethod method = HttpMethod::get;
    std::string url;
    HttpHeaders headers;
    // Sent only with POST; the caller sets the matching Content-Type header.
    std::string body;

    bool operator==(const HttpRequest&) const = default;
};

struct HttpResponse {
    long status = 0;
    HttpHeaders headers;
    std::string body;

    bool operator==(const HttpResponse&) const = default;
};

// A request that produced no HTTP response at all. what() is a short, user-readable description
// of what happened; kind() lets callers tell time-outs, cancellation and unreachable hosts apart.
class HttpTransportError : public CorvaneError, public LoggableError {
public:
    enum class Kind {
        timedOut,
        cannotFindHost,
        cannotConnect,
        secureConnectionFailed,
        connectionLost,
        badURL,
        cancelled,
        other,
    };

    HttpTransportError(Kind kind, const std::string& description);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

std::string toString(HttpTransportError::Kind kind);

// A small blocking HTTPS client over libcurl. TLS peers are always verified, redirects are returned
// as they are (never followed), nothing is traced. The idle time-out ends a transfer that delivers
// nothing for that long, so a large body on a slow line still arrives. A stop request ends a
// transfer at once with Kind::cancelled. Safe to use from many threads at the same time; the
// requests of one client share open connections, DNS answers and TLS sessions.
class HttpClient {
public:
    struct Options {
        std::chrono::seconds connectTimeout{30};
        std::chrono::seconds idleTimeout{60};
    };

    HttpClient();
    explicit HttpClient(Options options);

    // Returns the response whatever its status; throws HttpTransportError when there is none.
    HttpResponse send(const HttpRequest& request, std::stop_token stop = {}) const;

    HttpResponse get(const std::string& url, const HttpHeaders& headers = {},
                     std::stop_token stop = {}) const;
    // POSTs the fields as application/x-www-form-urlencoded.
    HttpResponse postForm(const std::string& url,
                          const std::vector<std::pair<std::string, std::string>>& fields,
                          const HttpHeaders& headers = {}, std::stop_token stop = {}) const;

    const Options& options() const { return options_; }

    // The process-wide client with the default options.
    static const HttpClient& shared();

private:
    struct SharedState;

    Options options_;
    std::shared_ptr<SharedState> shared_;
};

// Percent-encodes every byte outside the unreserved set (ALPHA / DIGIT / "-" / "." / "_" / "~"),
// so the text survives as one query name, query value or path segment.
std::string percentEncode(std::string_view text);

// name=value pairs, each side percent-encoded, joined with "&" in the given order.
std::string formURLEncode(const std::vector<std::pair<std::string, std::string>>& fields);

} // namespace corvane
