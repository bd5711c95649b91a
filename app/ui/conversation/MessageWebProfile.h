#pragma once

#include "app/ui/conversation/page/PageImages.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

class QWebEngineProfile;

namespace corvane {

// Registers the message page scheme with the web engine and makes message pages share their
// renderer process; call once before the QApplication exists.
void registerMessagePageScheme();

// Lets through only requests for our own pages and data: URLs, and notes the latest requests it saw.
class MessageRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT

public:
    struct Request {
        QUrl url;
        bool allowed = false;
    };

    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    static bool isAllowed(const QUrl& url);

    // The newest requests, at most `logLimit`, oldest first; and how many were seen in all.
    const std::deque<Request>& log() const { return log_; }
    std::uint64_t requestCount() const { return requestCount_; }
    static constexpr std::size_t logLimit = 500;

private:
    std::deque<Request> log_;
    std::uint64_t requestCount_ = 0;
};

// The header that names, on every request a message page makes, the page it comes from: each
// page's own interceptor sets it (MessageWebPage), and page content cannot (its script is off).
inline constexpr const char* requestingPageHeader = "X-Corvane-Page";

// Serves each message page and its images under names nobody can guess, and only to the page
// itself: a request is answered only when the page it comes from is the one it names, or shows
// the image it names. (The engine's memory cache gives a loaded image to any page of its
// renderer that names its exact URL, without a request: there the name's secrecy keeps it.)
class MessagePageSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // The URL under which `page` is served with its images: the base URL with the page's name
    // as its query.
    QUrl add(const QUrl& baseURL, QByteArray page, const std::vector<PageImage>& images);
    void remove(const QUrl& pageURL);
    // The name in a served page's URL; empty for any other URL.
    static QString pageName(const QUrl& pageURL);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    struct ServedImage {
        QByteArray mimeType;
        QByteArray bytes;
    };
    struct ServedPage {
        QUrl url;
        QByteArray html;
        // By the image's URL.
        std::map<QString, ServedImage> images;
    };

    // By the page's name.
    std::map<QString, ServedPage> pages_;
};

// The one web profile of every message page: off the record, no disk cache, no persistent
// cookies, our scheme served and every other request refused.
class MessageWebProfile final : public QObject {
    Q_OBJECT

public:
    explicit MessageWebProfile(QObject* parent = nullptr);
    ~MessageWebProfile() override;

    QWebEngineProfile* profile() const { return profile_; }
    MessagePageSchemeHandler& pages() { return *pages_; }
    MessageRequestInterceptor& interceptor() { return *interceptor_; }

private:
    MessagePageSchemeHandler* pages_;
    MessageRequestInterceptor* interceptor_;
    QWebEngineProfile* profile_;
};

} // namespace corvane
