#pragma once

#include <QUrl>
#include <QWebEnginePage>

namespace corvane {

// A message page with everything that could run or reach out switched off. It loads its own
// page once and follows nothing else: a followed link is handed out through `linkActivated`,
// an in-page anchor scrolls, and every other navigation (forms, refreshes, redirects, reloads,
// sub-frames) is cancelled.
class MessageWebPage final : public QWebEnginePage {
    Q_OBJECT

public:
    explicit MessageWebPage(QWebEngineProfile* profile, QObject* parent = nullptr);

    // Loads `pageURL` (the base URL with the served page's query) as the one allowed load.
    void loadServedPage(const QUrl& pageURL, const QUrl& baseURL);
    const QUrl& baseURL() const { return baseURL_; }

Q_SIGNALS:
    void linkActivated(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    bool isSameDocument(const QUrl& url) const;

    QUrl baseURL_;
    QUrl pendingLoad_;
};

} // namespace corvane
