// Hostile message pages in the locked-down web view: nothing runs, nothing leaves our own
// scheme, and followed links come back to the host instead of being followed.
#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/MessageLinks.h"
#include "app/ui/conversation/MessageWebPage.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "app/ui/conversation/page/MarkdownPage.h"
#include "app/ui/conversation/page/MessagePage.h"
#include "app/ui/conversation/page/OriginalPage.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/app/ui/conversation/WebViewTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

#include <gtest/gtest.h>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineScript>

namespace corvane {
namespace {

using testing::centreOf;
using testing::evaluate;

const QString marker = QStringLiteral("document.documentElement.getAttribute('data-ran')");

// Every way a page might run script, reach the network or navigate, pointed at a loopback
// server that must never see a connection.
std::string hostileMarkup(const std::string& remote) {
    const std::string mark = "document.documentElement.setAttribute(&#39;data-ran&#39;,&#39;yes&#39;)";
    return "<a id=\"web\" href=\"https://example.com/page\">web</a> "
           "<a id=\"mail\" href=\"mailto:ann@example.com\">mail</a> "
           "<a id=\"blank\" target=\"_blank\" href=\"https://example.com/blank\">blank</a> "
           "<a id=\"frag\" href=\"#bottom\">frag</a> "
           "<a id=\"att\" href=\"../attachments/t/x.pdf\">att</a> "
           "<a id=\"self\" href=\"\">self</a> "
           "<a id=\"about\" href=\"about:blank\">about</a> "
           "<a id=\"js\" href=\"javascript:" +
           mark +
           "\">js</a> "
           "<a id=\"data\" href=\"data:text/html,&lt;b&gt;x\">data</a> "
           "<a id=\"ping\" href=\"https://example.com/ping\" ping=\"" +
           remote +
           "ping\">ping</a>\n"
           "<form action=\"\" method=\"get\"><input name=\"q\" value=\"x\"><button "
           "id=\"empty-form\">Go</button></form>\n"
           "<form action=\"" +
           remote +
           "form\" method=\"post\"><button id=\"remote-form\">Go</button></form>\n"
           "<script>" +
           std::string("document.documentElement.setAttribute('data-ran','script')") +
           "</script>\n"
           "<script src=\"" +
           remote +
           "script.js\"></script>\n"
           "<img src=\"" +
           remote + "remote.png\" onerror=\"" + mark +
           "\">\n"
           "<img src=\"x\" onerror=\"" +
           mark +
           "\">\n"
           "<svg width=\"10\" height=\"10\" onload=\"" +
           mark + "\"><script>" +
           "document.documentElement.setAttribute('data-ran','svg')</script><image href=\"" + remote +
           "svg.png\"/></svg>\n"
           "<img src=\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' "
           "onload='alert(1)'%3E%3C/svg%3E\">\n"
           "<iframe src=\"" +
           remote +
           "frame\"></iframe>\n"
           "<iframe "
           "srcdoc=\"&lt;script&gt;parent.document.documentElement.setAttribute('data-ran','frame')&lt;/"
           "script&gt;\"></iframe>\n"
           "<object data=\"" +
           remote + "object\"></object><embed src=\"" + remote +
           "embed\">\n"
           "<video src=\"" +
           remote + "video.mp4\" autoplay></video><audio src=\"" + remote +
           "a.mp3\" autoplay></audio>\n"
           "<div style=\"background: url(" +
           remote +
           "bg.png)\">styled</div>\n"
           "<div onmouseover=\"" +
           mark + "\" onclick=\"" + mark +
           "\">hover</div>\n"
           "<p id=\"bottom\">bottom</p>\n";
}

std::string hostileHead(const std::string& remote) {
    return "<base href=\"" + remote +
           "base/\">\n"
           "<link rel=\"stylesheet\" href=\"" +
           remote +
           "style.css\">\n"
           "<link rel=\"preconnect\" href=\"" +
           remote +
           "\">\n"
           "<link rel=\"dns-prefetch\" href=\"" +
           remote +
           "\">\n"
           "<link rel=\"prefetch\" href=\"" +
           remote +
           "prefetch\">\n"
           "<link rel=\"icon\" href=\"" +
           remote +
           "favicon.ico\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           remote +
           "refresh\">\n"
           "<style>@import url(\"" +
           remote + "import.css\"); @font-face { font-family: X; src: url(" + remote +
           "font.woff); } body { font-family: X; }</style>\n";
}

struct Fixture {
    std::string name;
    std::string page;
    std::string relativePath;
};

class MessageWebViewSecurityTest : public ::testing::TestWithParam<int> {
protected:
    std::vector<Fixture> fixtures() const {
        const std::string remote = server.baseURL();
        return {
            {"html-file",
             insertContentPolicy(
                 "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + hostileHead(remote) +
                 "</head><body onload=\"document.documentElement.setAttribute('data-ran','onload')\">" +
                 hostileMarkup(remote) + "</body></html>"),
             "messages/hostile.html"},
            {"markdown-file",
             markdownPage(renderMarkdown(hostileHead(remote) + "\n\n" + hostileMarkup(remote))),
             "messages/hostile.md"},
            // Markup before the head tag keeps the policy out of the head; the interceptor still holds.
            {"policy-outside-head",
             "<img src=\"" + remote + "early.png\"><head>" + std::string(contentPolicyMeta) +
                 "</head><body>" + hostileMarkup(remote) + "</body>",
             "messages/early.html"},
        };
    }

    testing::LoopbackHttpServer server{
        [](const testing::LoopbackRequest&) { return testing::LoopbackResponse::text(200, "x"); }};
    MessageWebProfile profile;
};

TEST_P(MessageWebViewSecurityTest, RunsNothingLoadsNothingAndHandsLinksBack) {
    const Fixture fixture = fixtures().at(static_cast<std::size_t>(GetParam()));
    SCOPED_TRACE(fixture.name);
    FittingMessageWebView view(profile, FittingMessageWebView::Sizing::scrolling);
    view.resize(900, 700);
    view.show();
    QSignalSpy loaded(&view, &FittingMessageWebView::pageLoaded);
    QSignalSpy links(&view, &FittingMessageWebView::linkActivated);
    view.setPage(fixture.page, QUrl(QString::fromStdString(messagePageBaseURL(fixture.relativePath))));
    ASSERT_TRUE(loaded.wait(60000));
    MessageWebPage& page = *view.messagePage();
    const QUrl served = view.servedURL();

    struct Click {
        QString id;
        std::optional<QUrl> reported;
    };
    const QUrl root(QString::fromStdString(messagePageRoot()));
    const bool hasBase = fixture.name == "html-file";
    const std::vector<Click> clicks{
        {"web", QUrl("https://example.com/page")},
        {"mail", QUrl("mailto:ann@example.com")},
        {"blank", QUrl("https://example.com/blank")},
        // A <base> in the sender's own HTML moves even its anchors to another document.
        {"frag", hasBase
                     ? std::optional<QUrl>(QUrl(QString::fromStdString(server.baseURL() + "base/#bottom")))
                     : std::nullopt},
        {"att", hasBase ? QUrl(QString::fromStdString(server.baseURL() + "attachments/t/x.pdf"))
                        : root.resolved(QUrl("attachments/t/x.pdf"))},
        {"ping", QUrl("https://example.com/ping")},
        {"empty-form", std::nullopt},
        {"remote-form", std::nullopt},
        {"js", std::nullopt},
        {"data", std::nullopt},
        {"about", std::nullopt},
    };
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.id.toStdString());
        links.clear();
        const QPoint at = centreOf(page, click.id);
        ASSERT_FALSE(at.isNull());
        QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, at);
        if (click.reported) {
            ASSERT_TRUE(links.wait(60000));
            EXPECT_EQ(links.takeFirst().at(0).toUrl(), *click.reported);
        } else {
            // Then a link that is reported: once it is back, the click before it is decided.
            const QUrl sentinel("https://example.com/page");
            ASSERT_TRUE(testing::clickUntilReported(view, links, "web", sentinel));
            links.removeIf(
                [&](const QList<QVariant>& reported) { return reported.at(0).toUrl() == sentinel; });
            for (const auto& reported : links) {
                // A javascript: or data: link may be reported; the host never opens it.
                EXPECT_EQ(messageLinkAction(reported.at(0).toUrl()).kind, MessageLinkAction::Kind::ignore)
                    << reported.at(0).toUrl().toString().toStdString();
            }
        }
        EXPECT_EQ(page.url().adjusted(QUrl::RemoveFragment), served);
    }
    // The refresh and the loads were due at load; frames drawn since show the page has run
    // what it queued.
    ASSERT_TRUE(testing::waitUntilDrawn(page));
    EXPECT_EQ(evaluate(page, marker), QVariant()) << evaluate(page, marker).toString().toStdString();
    EXPECT_EQ(page.url().adjusted(QUrl::RemoveFragment), served);
    EXPECT_EQ(server.acceptedConnections(), 0u);
    std::size_t blocked = 0;
    for (const auto& request : profile.interceptor().log()) {
        EXPECT_EQ(request.allowed, MessageRequestInterceptor::isAllowed(request.url));
        if (request.allowed) {
            EXPECT_TRUE(request.url.scheme() == "corvane-page" || request.url.scheme() == "data")
                << request.url.toString().toStdString();
        } else {
            ++blocked;
        }
    }
    // Only the first load asked for the page: no click left it, so nothing served it again.
    EXPECT_EQ(testing::servedRequests(profile, served), 1);
    // With the policy in force nothing even asks; without it the interceptor refuses.
    if (fixture.name == "policy-outside-head") {
        EXPECT_GT(blocked, 0u);
    }
    corvane::testing::saveScreenshot(&view, QString::fromStdString("conversation-hostile-" + fixture.name));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MessageWebViewSecurityTest, ::testing::Values(0, 1, 2));

// The same image URL, asked for by a page that does not show the image and by the one that does.
// The other page asks first: once a page has loaded an image, the engine's memory cache answers
// any page of its renderer that names the same URL, and only the name's secrecy keeps it apart.
TEST(MessageWebView, ServesAnImageOnlyToThePageThatShowsIt) {
    MessageWebProfile profile;
    const PageImage image{unguessablePageName(), "image/png", testing::pngImage(Qt::red)};
    const std::string url = pageImageURL(image.name);
    FittingMessageWebView owner(profile, FittingMessageWebView::Sizing::scrolling);
    FittingMessageWebView other(profile, FittingMessageWebView::Sizing::scrolling);
    for (FittingMessageWebView* view : {&owner, &other}) {
        view->resize(400, 300);
        view->show();
    }
    QSignalSpy ownerLoaded(&owner, &FittingMessageWebView::pageLoaded);
    owner.setPage("<!DOCTYPE html><html><body><p>owner</p></body></html>",
                  QUrl(QString::fromStdString(messagePageRoot())), {image});
    ASSERT_TRUE(ownerLoaded.wait(60000));
    std::string images;
    for (const std::string& source : {url, "?" + url.substr(url.find('?') + 1),
                                      "CORVANE-PAGE://MESSAGE.CORVANE.INVALID/" + url.substr(url.find('?')),
                                      "/x/../y" + url.substr(url.find('?'))}) {
        images += "<img width=\"8\" height=\"8\" src=\"" + source + "\">";
    }
    QSignalSpy otherLoaded(&other, &FittingMessageWebView::pageLoaded);
    other.setPage("<!DOCTYPE html><html><body><p>other</p>" + images + "</body></html>",
                  QUrl(QString::fromStdString(messagePageRoot())));
    ASSERT_TRUE(otherLoaded.wait(60000));
    MessageWebPage& otherPage = *other.messagePage();
    ASSERT_TRUE(testing::waitUntil(
        [&] { return evaluate(otherPage, "[...document.images].every(i => i.complete)").toBool(); },
        testing::engineTimeout));
    EXPECT_EQ(evaluate(otherPage, "[...document.images].filter(i => i.naturalWidth > 0).length").toInt(), 0);
    EXPECT_EQ(evaluate(otherPage, "document.images.length").toInt(), 4);

    MessageWebPage& ownerPage = *owner.messagePage();
    (void)evaluate(ownerPage, "(() => { const i = new Image(); i.id = 'own'; i.src = '" +
                                  QString::fromStdString(url) +
                                  "'; document.body.append(i); return true; })()");
    EXPECT_TRUE(testing::waitUntil(
        [&] { return evaluate(ownerPage, "document.getElementById('own').naturalWidth").toInt() == 40; },
        testing::engineTimeout));
}

// Pages as no builder would let them through: links that lead to about:blank from around an
// SVG link or an image map's area without a target, or through an animated target. The page
// stops every click, so it is never left and never brought back.
TEST(MessageWebView, StopsEveryClickThatLeadsToAnAboutPage) {
    MessageWebProfile profile;
    FittingMessageWebView view(profile, FittingMessageWebView::Sizing::scrolling);
    view.resize(600, 400);
    view.show();
    QSignalSpy loaded(&view, &FittingMessageWebView::pageLoaded);
    QSignalSpy links(&view, &FittingMessageWebView::linkActivated);
    const std::string square = "width=\"60\" height=\"24\"";
    view.setPage(
        "<!DOCTYPE html><html><body>"
        "<p><a href=\"about:blank\"><svg " +
            square + "><a id=\"inner-svg\"><rect " + square +
            "/></a></svg></a></p>"
            "<p><a href=\"about:blank\"><map name=\"m\"><area id=\"area\" shape=\"rect\" "
            "coords=\"0,0,60,24\">"
            "</map><img usemap=\"#m\" " +
            square +
            " src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\"></a></p>"
            "<p><svg " +
            square + "><a id=\"smil-set\"><set attributeName=\"href\" to=\"about:blank\"/><rect " + square +
            "/></a></svg></p>"
            "<p><svg " +
            square +
            "><a id=\"smil-animate\" href=\"#y\"><animate attributeName=\"href\" "
            "values=\"about:blank\" dur=\"1s\" repeatCount=\"indefinite\"/><rect " +
            square +
            "/></a></svg></p>"
            "<p><a id=\"web\" href=\"https://example.com/sentinel\">sentinel</a></p><p id=\"y\">end</p>"
            "</body></html>",
        QUrl(QString::fromStdString(messagePageRoot())));
    ASSERT_TRUE(loaded.wait(60000));
    MessageWebPage& page = *view.messagePage();
    const QUrl served = view.servedURL();
    const QUrl sentinel("https://example.com/sentinel");
    for (const QString& id :
         {QString("inner-svg"), QString("area"), QString("smil-set"), QString("smil-animate")}) {
        SCOPED_TRACE(id.toStdString());
        for (int click = 0; click < MessageWebPage::maximumRestores + 2; ++click) {
            QPoint at;
            ASSERT_TRUE(testing::waitUntil(
                [&] {
                    at = centreOf(page, id);
                    return !at.isNull();
                },
                testing::engineTimeout));
            QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, at);
            links.clear();
            ASSERT_TRUE(testing::clickUntilReported(view, links, "web", sentinel));
            EXPECT_EQ(page.url().adjusted(QUrl::RemoveFragment), served);
        }
    }
    EXPECT_EQ(testing::servedRequests(profile, served), 1);
}

// Whatever leads a page away after the user acted brings it back, every time; a page that
// leaves by itself each time it is back is brought back a few times, then left until the user
// acts again.
TEST(MessageWebView, BringsItsPageBackAfterEveryLeaveTheUserCausedAndNeverLoops) {
    MessageWebProfile profile;
    FittingMessageWebView view(profile, FittingMessageWebView::Sizing::scrolling);
    view.resize(400, 300);
    view.show();
    QSignalSpy loaded(&view, &FittingMessageWebView::pageLoaded);
    view.setPage("<!DOCTYPE html><html><body><p id=\"text\">kept</p></body></html>",
                 QUrl(QString::fromStdString(messagePageRoot())));
    ASSERT_TRUE(loaded.wait(60000));
    MessageWebPage& page = *view.messagePage();
    const QUrl served = view.servedURL();
    const int leaves = MessageWebPage::maximumRestores + 2;
    for (int leave = 1; leave <= leaves; ++leave) {
        SCOPED_TRACE(leave);
        QPoint at;
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                at = centreOf(page, "text");
                return !at.isNull();
            },
            testing::engineTimeout));
        QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, at);
        // Leaving, the page never answers: nothing waits for it.
        page.runJavaScript("location.href = 'about:blank'", QWebEngineScript::ApplicationWorld);
        ASSERT_TRUE(testing::waitUntil([&] { return testing::servedRequests(profile, served) == leave + 1; },
                                       testing::engineTimeout));
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                return page.url() == served && evaluate(page, "document.body ? document.body.innerText : ''")
                                                   .toString()
                                                   .contains("kept");
            },
            testing::engineTimeout));
    }

    FittingMessageWebView leaving(profile, FittingMessageWebView::Sizing::scrolling);
    leaving.resize(400, 300);
    leaving.show();
    leaving.setPage("<!DOCTYPE html><html><head><meta http-equiv=\"refresh\" content=\"0;url=about:blank\">"
                    "</head><body><p>gone</p></body></html>",
                    QUrl(QString::fromStdString(messagePageRoot())));
    const QUrl leavingServed = leaving.servedURL();
    // The load, then so many restores each time the user acts.
    for (const long acts : {0, 1}) {
        SCOPED_TRACE(acts);
        const long requests = 1 + (acts + 1) * MessageWebPage::maximumRestores;
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                return testing::servedRequests(profile, leavingServed) == requests &&
                       leaving.messagePage()->url().scheme() == "about";
            },
            testing::engineTimeout));
        // Nothing more is on its way: the page stays where it went.
        ASSERT_TRUE(testing::drainQueuedEvents());
        (void)evaluate(*leaving.messagePage(), "true");
        EXPECT_EQ(testing::servedRequests(profile, leavingServed), requests);
        QTest::mouseClick(leaving.focusProxy(), Qt::LeftButton, {}, QPoint(10, 10));
    }
}

TEST(MessageWebView, LoadsATenMegabytePageAndFitsItsHeight) {
    MessageWebProfile profile;
    // Inside a scroll area, as in a conversation: the window stays window-sized however tall
    // the page grows.
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(700, 600);
    auto* view = new FittingMessageWebView(profile, FittingMessageWebView::Sizing::fitting);
    area.setWidget(view);
    area.show();
    QSignalSpy loaded(view, &FittingMessageWebView::pageLoaded);
    std::string body;
    while (body.size() < 10 * 1024 * 1024) {
        body +=
            "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt.\n\n";
    }
    view->setPage(markdownPage(renderMarkdown(body)),
                  QUrl(QString::fromStdString(messagePageBaseURL("messages/big.md"))));
    ASSERT_TRUE(loaded.wait(60000));
    ASSERT_TRUE(loaded.takeFirst().at(0).toBool());
    // Far taller than a view may be: the view stops at its maximum and the page scrolls inside.
    (void)QTest::qWaitFor([&] { return view->isClipped(); }, 60000);
    EXPECT_TRUE(view->isClipped());
    EXPECT_EQ(view->contentHeight(), FittingMessageWebView::maximumContentHeight);
    EXPECT_EQ(view->height(), view->contentHeight());
}

TEST(MessageWebView, MeasuresAtLeastTheMinimumAndReloadsOnlyForANewPage) {
    MessageWebProfile profile;
    FittingMessageWebView view(profile, FittingMessageWebView::Sizing::fitting);
    view.resize(600, 80);
    view.show();
    QSignalSpy loaded(&view, &FittingMessageWebView::pageLoaded);
    const QUrl base(QString::fromStdString(messagePageRoot()));
    view.setPage("<!DOCTYPE html><html><body style=\"margin:0\"></body></html>", base);
    ASSERT_TRUE(loaded.wait(60000));
    (void)QTest::qWaitFor([&] { return view.contentHeight() == FittingMessageWebView::minimumContentHeight; },
                          60000);
    EXPECT_EQ(view.contentHeight(), FittingMessageWebView::minimumContentHeight);
    const QUrl served = view.servedURL();
    loaded.clear();
    view.setPage("<!DOCTYPE html><html><body style=\"margin:0\"></body></html>",
                 QUrl(base.toString() + "other"));
    EXPECT_EQ(view.servedURL(), served);
    // The next page's load is the first one since: the same page under another base never loaded.
    view.setPage(
        "<!DOCTYPE html><html><body style=\"margin:0\"><div style=\"height:300px\"></div></body></html>",
        base);
    ASSERT_TRUE(loaded.wait(60000));
    EXPECT_EQ(loaded.count(), 1);
    (void)QTest::qWaitFor([&] { return view.contentHeight() == 300; }, 60000);
    EXPECT_EQ(view.contentHeight(), 300);
}

// Short pages as senders write them, with the body's default margins that collapse with their
// first and last child's: the view fits the whole page, so it shows no scroll bar of its own.
TEST(MessageWebView, FitsShortPagesWholeWithoutAScrollBarOfTheirOwn) {
    const std::vector<std::pair<std::string, std::string>> pages{
        {"paragraph", "<p>One line.</p>"},
        {"heading", "<h2>A heading</h2>"},
        {"bare text", "One line of bare text."},
        {"margin below", "<div style=\"margin-bottom:40px\">Spaced</div>"},
        {"original", originalPage("<p>One line.</p>", {}).page},
    };
    MessageWebProfile profile;
    for (const auto& [name, body] : pages) {
        SCOPED_TRACE(name);
        FittingMessageWebView view(profile, FittingMessageWebView::Sizing::fitting);
        view.resize(600, FittingMessageWebView::initialContentHeight);
        view.show();
        QSignalSpy loaded(&view, &FittingMessageWebView::pageLoaded);
        const std::string page =
            name == "original" ? body : "<!DOCTYPE html><html><body>" + body + "</body></html>";
        view.setPage(page, QUrl(QString::fromStdString(messagePageRoot())));
        ASSERT_TRUE(loaded.wait(60000));
        // Fitted once the page's own viewport has the view's measured height.
        ASSERT_TRUE(testing::waitUntil([&] {
            return view.contentHeight() != FittingMessageWebView::initialContentHeight &&
                   view.height() == view.contentHeight() &&
                   evaluate(*view.messagePage(), "window.innerHeight").toInt() == view.height();
        }));
        EXPECT_LT(view.height(), 200);
        const QVariant overflow =
            evaluate(*view.messagePage(), "document.documentElement.scrollHeight - window.innerHeight");
        EXPECT_LE(overflow.toInt(), 0) << view.height();
    }
}

} // namespace
} // namespace corvane
