#include "app/ui/conversation/MessageWebProfile.h"

#include "app/ui/conversation/page/MessagePage.h"

#include <QBuffer>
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
    log_.push_back({info.requestUrl(), allowed});
    if (!allowed) {
        info.block(true);
    }
}

QUrl MessagePageSchemeHandler::add(const QUrl& baseURL, QByteArray page) {
    const std::uint64_t number = nextPage_++;
    pages_[number] = std::move(page);
    QUrl url = baseURL;
    QUrlQuery query;
    query.addQueryItem(QString::fromLatin1(pageQueryItem), QString::number(number));
    url.setQuery(query);
    url.setFragment(QString());
    return url;
}

void MessagePageSchemeHandler::remove(const QUrl& pageURL) {
    pages_.erase(QUrlQuery(pageURL).queryItemValue(QString::fromLatin1(pageQueryItem)).toULongLong());
}

void MessagePageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    const auto page =
        pages_.find(QUrlQuery(url).queryItemValue(QString::fromLatin1(pageQueryItem)).toULongLong());
    if (job->requestMethod() != "GET" || url.host() != QString::fromLatin1(messagePageHost.data()) ||
        page == pages_.end()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* buffer = new QBuffer(job);
    buffer->setData(page->second);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", buffer);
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
