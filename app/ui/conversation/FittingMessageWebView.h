#pragma once

#include "app/ui/conversation/page/PageColors.h"
#include "app/ui/conversation/page/PageImages.h"

#include <QPalette>
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractScrollArea;

namespace corvane {

class MessagePageSchemeHandler;
class MessageWebPage;
class MessageWebProfile;

// A message page's colours from the window's palette, light or dark.
PageColors pageColors(const QPalette& palette);

// The web view of every message page. Served through our own scheme (never setHtml, which
// fails on large pages), locked down by MessageWebPage. Fitting views size themselves to their
// content (measured on load, 0.3 s later and on width changes, never below 24 nor above
// `maximumContentHeight`) and hand wheel events and the keys that scroll to the scroll area
// around them; plain views, and
// fitting views of pages taller than the maximum, scroll themselves.
class FittingMessageWebView final : public QWebEngineView {
    Q_OBJECT

public:
    enum class Sizing { fitting, scrolling };

    FittingMessageWebView(MessageWebProfile& profile, Sizing sizing, QWidget* parent = nullptr);
    ~FittingMessageWebView() override;

    // Loads the page unless it is the one shown, serving its images beside it; a new base URL
    // alone never reloads.
    void setPage(const std::string& page, const QUrl& baseURL, const std::vector<PageImage>& images = {});
    void setTransparent(bool transparent);
    // A page drawn by its sender (an HTML file, an original) shows as a card with rounded corners
    // and a hairline edge.
    void setFramed(bool framed);
    bool isFramed() const { return !frame_.isNull(); }
    int contentHeight() const { return contentHeight_; }
    // Whether a page has measured itself yet; until then the view has its first height.
    bool hasMeasured() const { return measured_; }
    // The first height, until a page measures itself: a guess at the page's height.
    void setEstimatedHeight(int height);
    // Whether the page is taller than the view may grow, so it scrolls inside.
    bool isClipped() const { return clipped_; }
    MessageWebPage* messagePage() const { return page_; }
    const QUrl& servedURL() const { return servedURL_; }

    void measureHeight();

    QSize sizeHint() const override;
    static constexpr int minimumContentHeight = 24;
    static constexpr int initialContentHeight = 80;
    // A page may be any height, but the engine fails on views a few hundred thousand pixels tall.
    static constexpr int maximumContentHeight = 16000;

Q_SIGNALS:
    void contentHeightChanged(int height);
    void linkActivated(const QUrl& url);
    // Each finished load, for tests and benchmarks.
    void pageLoaded(bool ok);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void applyHeight(double height);
    QAbstractScrollArea* enclosingScrollArea() const;

    QPointer<MessageWebProfile> profile_;
    QPointer<QWidget> frame_;
    MessageWebPage* page_;
    Sizing sizing_;
    std::string shownPage_;
    bool clipped_ = false;
    bool transparent_ = false;
    bool followsPalette_ = false;
    bool hasPage_ = false;
    QUrl servedURL_;
    int contentHeight_ = initialContentHeight;
    bool measured_ = false;
    int measuredWidth_ = 0;
    bool loaded_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace corvane
