#include "tests/app/ui/conversation/WebViewTestSupport.h"

#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/MessageWebPage.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "tests/app/support/StateTestFixture.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineScript>

#include <algorithm>
#include <memory>

namespace corvane::testing {

QVariant evaluate(MessageWebPage& page, const QString& script) {
    // The answer may come after the wait gave up: it lands in what it shares, never in this frame.
    struct Answer {
        QVariant value;
        bool done = false;
    };
    const auto answer = std::make_shared<Answer>();
    page.runJavaScript(script, QWebEngineScript::ApplicationWorld, [answer](const QVariant& value) {
        answer->value = value;
        answer->done = true;
    });
    (void)QTest::qWaitFor([&] { return answer->done; }, 60000);
    return answer->value;
}

bool waitUntilDrawnFitted(FittingMessageWebView& view) {
    MessageWebPage& page = *view.messagePage();
    const bool fitted = waitUntil([&] {
        return view.isVisible() && view.height() == view.contentHeight() && view.hasMeasured() &&
               evaluate(page, "window.innerHeight").toInt() == view.height();
    });
    if (!fitted || !waitUntilDrawn(page)) {
        return false;
    }
    // Until the engine hands over a frame of the new size, the view shows the last one, as tall
    // as the view first was, over empty space. The fitted page has content near its bottom.
    return waitUntil([&] {
        const QImage image = view.grab().toImage();
        // A view no taller than it first was has no space the last frame leaves empty.
        if (image.height() <= FittingMessageWebView::initialContentHeight) {
            return true;
        }
        const int top = std::max(FittingMessageWebView::initialContentHeight, image.height() - 96);
        const QRgb empty = image.pixel(image.width() - 1, image.height() - 1);
        for (int y = top; y < image.height(); y += 2) {
            for (int x = 0; x < image.width(); x += 2) {
                if (image.pixel(x, y) != empty) {
                    return true;
                }
            }
        }
        return false;
    });
}

bool waitUntilDrawn(MessageWebPage& page) {
    // Two animation frames on: a frame of the page as it is now has been drawn and handed on.
    (void)evaluate(page, "window.corvaneDrawn = false; requestAnimationFrame(() => "
                         "requestAnimationFrame(() => { window.corvaneDrawn = true; })); true");
    return waitUntil([&] { return evaluate(page, "window.corvaneDrawn === true").toBool(); });
}

QPoint centreOf(MessageWebPage& page, const QString& id) {
    const QVariantList point =
        evaluate(page, "(() => { const e = document.getElementById('" + id +
                           "'); if (!e) { return []; } const r = e.getBoundingClientRect(); return [r.left + "
                           "r.width / 2, r.top + r.height / 2]; })()")
            .toList();
    return point.size() == 2 ? QPoint(point[0].toInt(), point[1].toInt()) : QPoint();
}

bool clickUntilReported(FittingMessageWebView& view, QSignalSpy& links, const QString& id, const QUrl& url) {
    const auto reported = [&] {
        return std::any_of(links.begin(), links.end(),
                           [&](const QList<QVariant>& link) { return link.at(0).toUrl() == url; });
    };
    for (int attempt = 0; attempt < 20 && !reported(); ++attempt) {
        QPoint at;
        if (!waitUntil(
                [&] {
                    at = centreOf(*view.messagePage(), id);
                    return !at.isNull();
                },
                engineTimeout)) {
            return false;
        }
        QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, at);
        (void)waitUntil(reported, std::chrono::milliseconds(1000));
    }
    return reported();
}

long servedRequests(MessageWebProfile& profile, const QUrl& served) {
    const auto& log = profile.interceptor().log();
    return std::count_if(log.begin(), log.end(), [&](const MessageRequestInterceptor::Request& request) {
        return request.url.adjusted(QUrl::RemoveFragment) == served;
    });
}

std::string pngImage(const QColor& colour) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

} // namespace corvane::testing
