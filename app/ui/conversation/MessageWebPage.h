#pragma once

#include <QUrl>
#include <QWebEnginePage>

namespace corvane {

// A message page with everything that could run or reach out switched off. It loads its own
// page once and follows nothing else: a followed link is handed out through `linkActivated`,
// an in-page anchor scrolls, and every other navigation (forms, refreshes, redirects, reloads,
// sub-frames) is cancelled. The engine never asks about `about:` pages: the page itself stops
// clicks and forms that lead to one, and whatever still leaves brings the message's page back.
// Every request it makes names the page it shows, so the scheme handler serves it nothing else.
class MessageWebPage final : public QWebEnginePage {
    Q_OBJECT

public:
    explicit MessageWebPage(QWebEngineProfile* profile, QObject* parent = nullptr);
    ~MessageWebPage() override;

    // Loads `pageURL` (the base URL with the served page's query) as the one allowed load.
    void loadServedPage(const QUrl& pageURL, const QUrl& baseURL);
    const QUrl& baseURL() const { return baseURL_; }
    // A page that leaves each time it is brought back, with nobody touching it, is brought back
    // `maximumRestores` times, then left where it went until the user presses a key or a button
    // on it (the view calls this), which brings it back again: it never reloads in a loop, and
    // whatever the user does that leads it away is answered.
    void noteUserInput();
    static constexpr int maximumRestores = 3;

Q_SIGNALS:
    void linkActivated(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    bool isSameDocument(const QUrl& url) const;

    void restoreIfNavigatedAway(const QUrl& url);
    void restore();

    class RequestStamp;
    RequestStamp* stamp_;
    QUrl baseURL_;
    QUrl pendingLoad_;
    QUrl servedURL_;
    // Restores since the user last acted, and whether the page was left where it went.
    int restores_ = 0;
    bool stoppedRestoring_ = false;
};

} // namespace corvane
