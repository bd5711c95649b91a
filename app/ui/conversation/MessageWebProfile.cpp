#include "app/ui/conversation/MessageWebProfile.h"

#include "app/ui/conversation/page/MessagePage.h"

#include <QBuffer>
#include <QMap>
#include <QUrlQuery>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace corvane {
namespace {

QByteArray schemeName() {
    return QByteArray(messagePageScheme.data(), static_cast<qsizetype>(messagePageScheme.size()));
}

constexpr const char* pageQueryItem = "corvane-page";

// The engine hands mail links straight to the desktop, past the page's navigation rules; as a
// scheme of our own they arrive there like every other link, and loading one always fails.
constexpr const char* mailScheme = "mailto";

class RefusingSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

} // namespace

void registerMessagePageScheme() {
    // Every message page is one site (our scheme and host): with a process per site, a window of
    // 120 open messages shares one renderer instead of starting one each. The page lockdown and
    // the content policy hold per page, whichever process draws it.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--process-per-site")) {
        flags += flags.isEmpty() ? "--process-per-site" : " --process-per-site";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
    QWebEngineUrlScheme scheme(schemeName());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    QWebEngineUrlScheme mail(mailScheme);
    mail.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(mail);
}

bool MessageRequestInterceptor::isAllowed(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QString::fromLatin1(schemeName()) || scheme == QLatin1String("data");
}

void MessageRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const bool allowed = isAllowed(info.requestUrl());
    // One mail can ask for thousands of resources; the log keeps only the latest.
    ++requestCount_;
    if (log_.size() == logLimit) {
        log_.pop_front();
    }
    log_.push_back({info.requestUrl(), allowed});
    if (!allowed) {
        info.block(true);
    }
}

QUrl MessagePageSchemeHandler::add(const QUrl& baseURL, QByteArray page,
                                   const std::vector<PageImage>& images) {
    const QString name = QString::fromStdString(unguessablePageName());
    QUrl url = baseURL;
    QUrlQuery query;
    query.addQueryItem(QString::fromLatin1(pageQueryItem), name);
    url.setQuery(query);
    url.setFragment(QString());
    ServedPage& served = pages_[name];
    served.url = url;
    served.html = std::move(page);
    for (const PageImage& image : images) {
        served.images[QString::fromStdString(pageImageURL(image.name))] = {
            QByteArray::fromStdString(image.mimeType), QByteArray::fromStdString(image.bytes)};
    }
    return url;
}

void MessagePageSchemeHandler::remove(const QUrl& pageURL) {
    pages_.erase(pageName(pageURL));
}

QString MessagePageSchemeHandler::pageName(const QUrl& pageURL) {
    return QUrlQuery(pageURL).queryItemValue(QString::fromLatin1(pageQueryItem));
}

void MessagePageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const auto requester =
        pages_.find(QString::fromLatin1(job->requestHeaders().value(requestingPageHeader)));
    if (job->requestMethod() != "GET" || requester == pages_.end()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    const auto reply = [job](const QByteArray& mimeType, const QByteArray& bytes) {
        auto* buffer = new QBuffer(job);
        buffer->setData(bytes);
        buffer->open(QIODevice::ReadOnly);
        job->reply(mimeType, buffer);
    };
    const ServedPage& page = requester->second;
    const QUrl url = job->requestUrl().adjusted(QUrl::RemoveFragment);
    if (url == page.url) {
        reply("text/html;charset=utf-8", page.html);
        return;
    }
    const auto image = page.images.find(url.toString());
    if (image == page.images.end()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    reply(image->second.mimeType, image->second.bytes);
}

MessageWebProfile::MessageWebProfile(QObject* parent)
    : QObject(parent), pages_(new MessagePageSchemeHandler(this)),
      interceptor_(new MessageRequestInterceptor(this)), profile_(new QWebEngineProfile(this)) {
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    profile_->setUrlRequestInterceptor(interceptor_);
    profile_->installUrlSchemeHandler(schemeName(), pages_);
    profile_->installUrlSchemeHandler(mailScheme, new RefusingSchemeHandler(this));
}

MessageWebProfile::~MessageWebProfile() {
    // Pages must go before their profile; the views that own them are gone by now.
    profile_->removeAllUrlSchemeHandlers();
    profile_->setUrlRequestInterceptor(nullptr);
}

} // namespace corvane
