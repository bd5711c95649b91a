#include "core/platform/HttpClient.h"

#include "core/platform/AsciiText.h"
#include "core/platform/OpenSsl.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace corvane {

namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        openSsl::start();
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw HttpTransportError(HttpTransportError::Kind::other,
                                     "The network library could not be started.");
        }
    });
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
    HttpResponse response;
    std::stop_token stop;
};

size_t onBody(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    transfer->response.body.append(data, size * count);
    return size * count;
}

size_t onHeader(char* data, size_t size, size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new header block (an interim 1xx answer came first): keep only the final one.
        transfer->response.headers = {};
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer->response.headers.add(std::string(ascii::trimmed(line.substr(0, colon))),
                                       std::string(ascii::trimmed(line.substr(colon + 1))));
    }
    return size * count;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(context)->stop.stop_requested() ? 1 : 0;
}

HttpTransportError transportError(CURLcode code, const char* detail) {
    using Kind = HttpTransportError::Kind;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return {Kind::timedOut, "The request timed out."};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return {Kind::cannotFindHost, "A server with the specified hostname could not be found."};
    case CURLE_COULDNT_CONNECT:
        return {Kind::cannotConnect, "Could not connect to the server."};
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return {Kind::secureConnectionFailed, "A secure connection to the server could not be made."};
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
        return {Kind::connectionLost, "The network connection was lost."};
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return {Kind::badURL, "The address of the request is not valid."};
    case CURLE_ABORTED_BY_CALLBACK:
        return {Kind::cancelled, "The request was cancelled."};
    default: {
        std::string text = "The request failed: ";
        text += (detail != nullptr && *detail != '\0') ? detail : curl_easy_strerror(code);
        return {Kind::other, std::string(ascii::trimmed(text))};
    }
    }
}

template <typename T> void setOption(CURL* handle, CURLoption option, T value) {
    if (curl_easy_setopt(handle, option, value) != CURLE_OK) {
        throw HttpTransportError(HttpTransportError::Kind::other,
                                 "The network library rejected a request setting.");
    }
}

} // namespace

// What the requests of one client share: a curl share object for DNS answers and TLS sessions
// (each kind of data behind its own lock, as curl asks), and a few idle request handles whose
// open connections the next requests reuse. curl does not support one connection cache used by
// concurrent threads, so each handle keeps its own and serves one request at a time.
struct HttpClient::SharedState {
    struct Handles {
        std::unique_ptr<CURL, EasyDeleter> easy;
        std::unique_ptr<CURLM, MultiDeleter> multi;
    };
    static constexpr std::size_t maxIdleHandles = 16;

    SharedState() : share(curl_share_init()) {
        if (share == nullptr) {
            throw HttpTransportError(HttpTransportError::Kind::other,
                                     "The network library could not be started.");
        }
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &SharedState::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &SharedState::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~SharedState() {
        idle.clear(); // the handles first: a share still in use is not released
        curl_share_cleanup(share);
    }
    SharedState(const SharedState&) = delete;
    SharedState& operator=(const SharedState&) = delete;

    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* context) {
        static_cast<SharedState*>(context)->mutexes[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* context) {
        static_cast<SharedState*>(context)->mutexes[index(data)].unlock();
    }
    static std::size_t index(curl_lock_data data) {
        auto value = static_cast<std::size_t>(data);
        return value < CURL_LOCK_DATA_LAST ? value : 0;
    }

    std::unique_ptr<Handles> take() {
        {
            std::lock_guard guard(idleMutex);
            if (!idle.empty()) {
                auto handles = std::move(idle.back());
                idle.pop_back();
                return handles;
            }
        }
        auto handles =
            std::make_unique<Handles>(Handles{std::unique_ptr<CURL, EasyDeleter>(curl_easy_init()),
                                              std::unique_ptr<CURLM, MultiDeleter>(curl_multi_init())});
        if (!handles->easy || !handles->multi) {
            throw HttpTransportError(HttpTransportError::Kind::other,
                                     "The network library could not start a request.");
        }
        return handles;
    }

    void giveBack(std::unique_ptr<Handles> handles) {
        curl_multi_remove_handle(handles->multi.get(), handles->easy.get());
        curl_easy_reset(handles->easy.get());
        std::lock_guard guard(idleMutex);
        if (idle.size() < maxIdleHandles)
            idle.push_back(std::move(handles));
    }

    CURLSH* share;
    std::mutex mutexes[CURL_LOCK_DATA_LAST];
    std::mutex idleMutex;
    std::vector<std::unique_ptr<Handles>> idle;
};

std::optional<std::string> HttpHeaders::value(std::string_view name) const {
    for (const auto& [fieldName, fieldValue] : fields_) {
        if (ascii::equalsIgnoringCase(fieldName, name)) {
            return fieldValue;
        }
    }
    return std::nullopt;
}

HttpTransportError::HttpTransportError(Kind kind, const std::string& description)
    : CorvaneError(description), kind_(kind) {}

std::string toString(HttpTransportError::Kind kind) {
    using Kind = HttpTransportError::Kind;
    switch (kind) {
    case Kind::timedOut:
        return "timedOut";
    case Kind::cannotFindHost:
        return "cannotFindHost";
    case Kind::cannotConnect:
        return "cannotConnect";
    case Kind::secureConnectionFailed:
        return "secureConnectionFailed";
    case Kind::connectionLost:
        return "connectionLost";
    case Kind::badURL:
        return "badURL";
    case Kind::cancelled:
        return "cancelled";
    case Kind::other:
        return "other";
    }
    return "other";
}

HttpClient::HttpClient() : HttpClient(Options{}) {}

HttpClient::HttpClient(Options options)
    : options_(options), shared_((initialiseCurlOnce(), std::make_shared<SharedState>())) {}

const HttpClient& HttpClient::shared() {
    static const HttpClient client;
    return client;
}

HttpResponse HttpClient::get(const std::string& url, const HttpHeaders& headers, std::stop_token stop) const {
    return send(HttpRequest{HttpMethod::get, url, headers, {}}, std::move(stop));
}

HttpResponse HttpClient::postForm(const std::string& url,
                                  const std::vector<std::pair<std::string, std::string>>& fields,
                                  const HttpHeaders& headers, std::stop_token stop) const {
    HttpRequest request{HttpMethod::post, url, headers, formURLEncode(fields)};
    request.headers.add("Content-Type", "application/x-www-form-urlencoded");
    return send(request, std::move(stop));
}

HttpResponse HttpClient::send(const HttpRequest& request, std::stop_token stop) const {
    if (stop.stop_requested()) {
        throw HttpTransportError(HttpTransportError::Kind::cancelled, "The request was cancelled.");
    }
    Transfer transfer{{}, stop};
    char errorText[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, SlistDeleter> headerList;
    // Declared after everything the handle points at, so it is handed back (and reset) first,
    // however the request ends.
    struct Lease {
        SharedState& state;
        std::unique_ptr<SharedState::Handles> handles;
        ~Lease() { state.giveBack(std::move(handles)); }
    } lease{*shared_, shared_->take()};
    CURL* handle = lease.handles->easy.get();
    CURLM* multiHandle = lease.handles->multi.get();

    setOption(handle, CURLOPT_SHARE, shared_->share);
    setOption(handle, CURLOPT_URL, request.url.c_str());
    setOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(handle, CURLOPT_FOLLOWLOCATION, 0L);
    setOption(handle, CURLOPT_VERBOSE, 0L);
    setOption(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    setOption(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    setOption(handle, CURLOPT_NOSIGNAL, 1L);
    setOption(handle, CURLOPT_ACCEPT_ENCODING, "");
    setOption(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.connectTimeout.count()));
    // An idle limit rather than a whole-transfer cap: fewer than one byte a second for this long ends it.
    setOption(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    setOption(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.idleTimeout.count()));
    setOption(handle, CURLOPT_ERRORBUFFER, errorText);
    setOption(handle, CURLOPT_WRITEFUNCTION, &onBody);
    setOption(handle, CURLOPT_WRITEDATA, &transfer);
    setOption(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    setOption(handle, CURLOPT_HEADERDATA, &transfer);
    setOption(handle, CURLOPT_NOPROGRESS, 0L);
    setOption(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
    setOption(handle, CURLOPT_XFERINFODATA, &transfer);
    if (request.method == HttpMethod::post) {
        setOption(handle, CURLOPT_POST, 1L);
        setOption(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        setOption(handle, CURLOPT_POSTFIELDS, request.body.c_str());
    } else {
        setOption(handle, CURLOPT_HTTPGET, 1L);
    }

    for (const auto& [name, value] : request.headers.fields()) {
        std::string line = name + ": " + value;
        curl_slist* extended = curl_slist_append(headerList.get(), line.c_str());
        if (extended == nullptr) {
            throw HttpTransportError(HttpTransportError::Kind::other,
                                     "The network library could not add a header.");
        }
        (void)headerList.release();
        headerList.reset(extended);
    }
    if (request.method == HttpMethod::post) {
        // No 100-continue round trip: the bodies sent here are small forms.
        curl_slist* extended = curl_slist_append(headerList.get(), "Expect:");
        if (extended != nullptr) {
            (void)headerList.release();
            headerList.reset(extended);
        }
    }
    if (headerList) {
        setOption(handle, CURLOPT_HTTPHEADER, headerList.get());
    }

    if (curl_multi_add_handle(multiHandle, handle) != CURLM_OK) {
        throw HttpTransportError(HttpTransportError::Kind::other,
                                 "The network library could not start a request.");
    }
    CURLcode result = CURLE_OK;
    {
        // Wakes the poll below the moment a stop is requested, so cancellation does not wait for
        // the next progress tick.
        std::stop_callback wake(stop, [multiHandle] { curl_multi_wakeup(multiHandle); });
        int running = 1;
        while (running > 0) {
            if (stop.stop_requested()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            CURLMcode code = curl_multi_perform(multiHandle, &running);
            if (code != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            if (running > 0 && curl_multi_poll(multiHandle, nullptr, 0, 1000, nullptr) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
        }
        if (running == 0) {
            int remaining = 0;
            while (CURLMsg* message = curl_multi_info_read(multiHandle, &remaining)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
                    result = message->data.result;
                }
            }
        }
    }
    if (stop.stop_requested()) {
        throw HttpTransportError(HttpTransportError::Kind::cancelled, "The request was cancelled.");
    }
    if (result != CURLE_OK) {
        throw transportError(result, errorText);
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status == 0) {
        throw HttpTransportError(HttpTransportError::Kind::connectionLost,
                                 "The network connection was lost.");
    }
    transfer.response.status = status;
    return std::move(transfer.response);
}

std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[c >> 4]);
            encoded.push_back(hex[c & 0x0F]);
        }
    }
    return encoded;
}

std::string formURLEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string encoded;
    for (const auto& [name, value] : fields) {
        if (!encoded.empty()) {
            encoded.push_back('&');
        }
        encoded += percentEncode(name);
        encoded.push_back('=');
        encoded += percentEncode(value);
    }
    return encoded;
}

} // namespace corvane
