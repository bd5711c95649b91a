#pragma once

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QWebEngineProfile;

namespace corvane {

// Registers the message page scheme with the web engine; call once before the QApplication exists.
void registerMessagePageScheme();

// Lets through only requests for our own pages and data: URLs, and notes every request it saw.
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

    const std::vector<Request>& log() const { return log_; }

private:
    std::vector<Request> log_;
};

// Serves the pages the message views registered, by the number in their URL's query.
class MessagePageSchemeHandler final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT

public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // The URL under which `page` is served: the base URL with its own query.
    QUrl add(const QUrl& baseURL, QByteArray page);
    void remove(const QUrl& pageURL);
    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    std::map<std::uint64_t, QByteArray> pages_;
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
