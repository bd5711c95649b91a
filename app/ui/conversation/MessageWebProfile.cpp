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

} // namespace

void registerMessagePageScheme() {
    QWebEngineUrlScheme scheme(schemeName());
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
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
    const auto page = pages_.find(QUrlQuery(url).queryItemValue(QString::fromLatin1(pageQueryItem)).toULongLong());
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
    : QObject(parent),
      pages_(new MessagePageSchemeHandler(this)),
      interceptor_(new MessageRequestInterceptor(this)),
      profile_(new QWebEngineProfile(this)) {
    profile_->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    profile_->setUrlRequestInterceptor(interceptor_);
    profile_->installUrlSchemeHandler(schemeName(), pages_);
}

MessageWebProfile::~MessageWebProfile() {
    // Pages must go before their profile; the views that own them are gone by now.
    profile_->removeAllUrlSchemeHandlers();
    profile_->setUrlRequestInterceptor(nullptr);
}

} // namespace corvane
