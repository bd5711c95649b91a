#pragma once

#include <QUrl>

namespace corvane {

// Stands in for opening a web address in the user's browser.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // Opens an https address; any other scheme is refused (false) and nothing is opened.
    virtual bool open(const QUrl& url) = 0;

    static bool isWebAddress(const QUrl& url) {
        return url.isValid() && url.scheme() == QLatin1String("https");
    }
};

} // namespace corvane
