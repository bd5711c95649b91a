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
#include <memory>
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

// Serves the pages the message views registered, by the number in their URL's query.
class MessagePageSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // The URL under which `page` is served: the base URL with its own query.
    QUrl add(const QUrl& baseURL, QByteArray page);
    void remove(const QUrl& pageURL);
    // A page's images, served under their own URLs while some page that shows them is added.
    void addImages(const std::vector<PageImage>& images);
    void removeImages(const std::vector<PageImage>& images);
    std::size_t imageCount() const { return images_.size(); }
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    struct ServedImage {
        QByteArray mimeType;
        QByteArray bytes;
        int users = 0;
    };

    std::map<std::uint64_t, QByteArray> pages_;
    std::map<std::uint64_t, ServedImage> images_;
    std::uint64_t nextPage_ = 1;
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
