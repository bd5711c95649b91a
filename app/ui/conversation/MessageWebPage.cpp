#include "app/ui/conversation/MessageWebPage.h"

#include "app/ui/conversation/MessageWebProfile.h"

#include <QTimer>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

namespace corvane {
namespace {

void lockDown(QWebEngineSettings* settings) {
    using Attribute = QWebEngineSettings::WebAttribute;
    for (Attribute off : {Attribute::JavascriptEnabled,
                          Attribute::JavascriptCanOpenWindows,
                          Attribute::JavascriptCanAccessClipboard,
                          Attribute::JavascriptCanPaste,
                          Attribute::LocalContentCanAccessRemoteUrls,
                          Attribute::LocalContentCanAccessFileUrls,
                          Attribute::LocalStorageEnabled,
                          Attribute::PluginsEnabled,
                          Attribute::PdfViewerEnabled,
                          Attribute::HyperlinkAuditingEnabled,
                          Attribute::DnsPrefetchEnabled,
                          Attribute::NavigateOnDropEnabled,
                          Attribute::ErrorPageEnabled,
                          Attribute::AutoLoadIconsForPage,
                          Attribute::WebGLEnabled,
                          Attribute::Accelerated2dCanvasEnabled,
                          Attribute::ScreenCaptureEnabled,
                          Attribute::FullScreenSupportEnabled,
                          Attribute::AllowRunningInsecureContent,
                          Attribute::AllowGeolocationOnInsecureOrigins,
                          Attribute::AllowWindowActivationFromJavaScript,
                          Attribute::PlaybackRequiresUserGesture,
                          Attribute::WebRTCPublicInterfacesOnly,
                          Attribute::FocusOnNavigationEnabled}) {
        settings->setAttribute(off, false);
    }
    // Media may not start on its own, and WebRTC may not reveal interfaces.
    settings->setAttribute(Attribute::PlaybackRequiresUserGesture, true);
    settings->setAttribute(Attribute::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(Attribute::AutoLoadImages, true);
    settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

// The engine commits a navigation to an `about:` page in the renderer without asking the page
// (no request to make, so no navigation check runs): a click on such a link or a form sent to
// one is stopped in the page itself. Every link on the click's path counts (an SVG link inside
// an HTML one, an area without a target inside a link), and an SVG link by the target it has
// now (`animVal`), which an animation may have changed. Runs in the application's own world,
// which page script never reaches and which runs with the page's script switched off.
const QString aboutGuardScript = QStringLiteral(
    "(() => {\n"
    "  const leadsToAbout = (address) => {\n"
    "    try { return new URL(address, document.baseURI).protocol === 'about:'; } catch (e) { return false; "
    "}\n"
    "  };\n"
    "  const target = (node) => {\n"
    "    const href = node.href;\n"
    "    if (typeof href === 'string') { return node.hasAttribute('href') ? href : ''; }\n"
    "    return (href && href.animVal) || '';\n"
    "  };\n"
    "  addEventListener('click', (event) => {\n"
    "    for (const node of event.composedPath()) {\n"
    "      if (!(node instanceof Element) || (node.localName !== 'a' && node.localName !== 'area')) { "
    "continue; }\n"
    "      const address = target(node);\n"
    "      if (address && leadsToAbout(address)) {\n"
    "        event.preventDefault();\n"
    "        return;\n"
    "      }\n"
    "    }\n"
    "  }, true);\n"
    "  addEventListener('submit', (event) => {\n"
    "    const submitter = event.submitter;\n"
    "    const action = submitter && submitter.hasAttribute('formaction') ? submitter.formAction : "
    "event.target.action;\n"
    "    if (leadsToAbout(action)) { event.preventDefault(); }\n"
    "  }, true);\n"
    "})()");

// Receives the first navigation of a window a page asked for (a `target=_blank` link) and hands
// it to its opener as a followed link; it never loads anything itself.
class LinkCatchingPage final : public QWebEnginePage {
public:
    LinkCatchingPage(QWebEngineProfile* profile, MessageWebPage* opener)
        : QWebEnginePage(profile, opener), opener_(opener) {
        lockDown(settings());
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        (void)isMainFrame;
        if (!reported_ && type == NavigationTypeLinkClicked && url.isValid()) {
            reported_ = true;
            Q_EMIT opener_->linkActivated(url);
        }
        deleteLater();
        return false;
    }

private:
    MessageWebPage* opener_;
    bool reported_ = false;
};

} // namespace

// Names the page the message page shows on each request it makes, over whatever the request
// carried.
class MessageWebPage::RequestStamp final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        info.setHttpHeader(requestingPageHeader, pageName);
    }

    QByteArray pageName;
};

MessageWebPage::MessageWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), stamp_(new RequestStamp(this)) {
    lockDown(settings());
    setUrlRequestInterceptor(stamp_);
    QWebEngineScript guard;
    guard.setName(QStringLiteral("corvane-about-guard"));
    guard.setSourceCode(aboutGuardScript);
    guard.setWorldId(QWebEngineScript::ApplicationWorld);
    guard.setInjectionPoint(QWebEngineScript::DocumentCreation);
    guard.setRunsOnSubFrames(true);
    scripts().insert(guard);
    connect(this, &QWebEnginePage::urlChanged, this, &MessageWebPage::restoreIfNavigatedAway);
}

MessageWebPage::~MessageWebPage() {
    setUrlRequestInterceptor(nullptr);
}

void MessageWebPage::loadServedPage(const QUrl& pageURL, const QUrl& baseURL) {
    baseURL_ = baseURL;
    pendingLoad_ = pageURL;
    if (pageURL != servedURL_) {
        restores_ = 0;
        stoppedRestoring_ = false;
    }
    servedURL_ = pageURL;
    stamp_->pageName = MessagePageSchemeHandler::pageName(pageURL).toLatin1();
    load(pageURL);
}

void MessageWebPage::noteUserInput() {
    restores_ = 0;
    if (stoppedRestoring_) {
        stoppedRestoring_ = false;
        restore();
    }
}

void MessageWebPage::restoreIfNavigatedAway(const QUrl& url) {
    if (servedURL_.isEmpty() || url.adjusted(QUrl::RemoveFragment) == servedURL_ || url == pendingLoad_) {
        return;
    }
    if (restores_ >= maximumRestores) {
        // It keeps leaving by itself: stay away until the user acts.
        stoppedRestoring_ = true;
        triggerAction(QWebEnginePage::Stop);
        return;
    }
    restore();
}

void MessageWebPage::restore() {
    ++restores_;
    pendingLoad_ = servedURL_;
    QTimer::singleShot(0, this, [this] { load(servedURL_); });
}

bool MessageWebPage::isSameDocument(const QUrl& url) const {
    // The query names the served page: another query is another document, even on this path.
    return !baseURL_.isEmpty() && url.host() == baseURL_.host() && url.path() == baseURL_.path() &&
           url.scheme() == baseURL_.scheme() && url.query() == baseURL_.query();
}

bool MessageWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (!url.isValid() || url.isEmpty()) {
        return false;
    }
    if (isMainFrame && !pendingLoad_.isEmpty() && url == pendingLoad_ && type != NavigationTypeLinkClicked &&
        type != NavigationTypeFormSubmitted) {
        pendingLoad_.clear();
        return true;
    }
    if (type == NavigationTypeLinkClicked) {
        if (isSameDocument(url) && url.hasFragment()) {
            return isMainFrame;
        }
        // Decide first; the host may open a window or a dialog in its handler.
        QTimer::singleShot(0, this, [this, url] { Q_EMIT linkActivated(url); });
        return false;
    }
    // Forms (also with an empty action), refreshes, redirects and reloads go nowhere.
    return false;
}

QWebEnginePage* MessageWebPage::createWindow(WebWindowType type) {
    (void)type;
    return new LinkCatchingPage(profile(), this);
}

} // namespace corvane
