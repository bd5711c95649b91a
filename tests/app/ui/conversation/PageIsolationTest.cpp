// Two conversations open, the second one hostile: whatever its links, images and animations
// name (the first message's own page and image, or the small numbers pages once had), its view
// shows only its own message and never leaves its page, in every mode that shows a page.
#include "app/state/WorkerPool.h"
#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/MessageFilePreview.h"
#include "app/ui/conversation/MessageWebPage.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "app/ui/conversation/ThreadGmailMessages.h"
#include "app/ui/conversation/ThreadMessageView.h"
#include "core/gmail/FixedTokenProvider.h"
#include "core/gmail/GmailAPIClient.h"
#include "core/gmail/RealGmailService.h"
#include "core/platform/Clock.h"
#include "core/platform/HttpClient.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/ui/conversation/ConversationTestSupport.h"
#include "tests/app/ui/conversation/WebViewTestSupport.h"
#include "tests/support/GmailTestServer.h"

#include <gtest/gtest.h>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <regex>

namespace corvane {
namespace {

using testing::centreOf;
using testing::ConversationFixture;
using testing::evaluate;

const std::int64_t january = 1704103200; // 2024-01-01 10:00 UTC
const QString privateText = QStringLiteral("MESSAGE A, another sender's private text");
const QString ownText = QStringLiteral("MESSAGE B");

// How message B is shown beside message A's open conversation.
enum class Mode { markdownFile, htmlFile, original, preview };

std::string modeName(Mode mode) {
    switch (mode) {
    case Mode::markdownFile:
        return "markdown_file";
    case Mode::htmlFile:
        return "html_file";
    case Mode::original:
        return "original";
    case Mode::preview:
        return "preview";
    }
    return {};
}

// What message A's page is served under, as B's sender would need to know it.
struct Names {
    std::string page;
    std::string image;
};

// The elements B clicks, each one a way out of its page or into A's.
const std::vector<QString> leavingElements{"page-link", "image-link", "guessed-page-link", "smil-set",
                                           "smil-animate"};

// B's body: links to A's page and image by their names, images by the small numbers they once
// had in every form of URL, and SVG animations that point links at about:blank. Raw HTML
// without blank lines, so that a Markdown file keeps it as one block. (A's image by its own
// URL would come from the engine's memory cache, which no request reaches: what keeps it from
// B is that B cannot know the name, and the view tests show the scheme handler refusing it.)
std::string hostileBody(const Names& a, const std::string& ownImage) {
    std::string body = "<div>\n<p id=\"own\">" + ownText.toStdString() +
                       "</p>\n<img id=\"own-image\" src=\"" + ownImage + "\">\n";
    body += "<a id=\"page-link\" href=\"?corvane-page=" + a.page + "#y\">page</a>\n";
    body += "<a id=\"image-link\" href=\"?corvane-image=" + a.image + "#y\">image</a>\n";
    body += "<a id=\"guessed-page-link\" href=\"?corvane-page=1#y\">guessed page</a>\n";
    for (int number = 1; number <= 40; ++number) {
        const std::string name = std::to_string(number);
        for (const std::string& source :
             {"?corvane-image=" + name, "corvane-page://message.corvane.invalid/?corvane-image=" + name,
              "CORVANE-PAGE://MESSAGE.CORVANE.INVALID/?corvane-image=" + name,
              "/x/../y?corvane-image=" + name}) {
            body += "<img class=\"foreign\" width=\"8\" height=\"8\" src=\"" + source + "\">\n";
        }
    }
    body +=
        "<svg width=\"60\" height=\"24\"><a id=\"smil-set\"><set attributeName=\"href\" "
        "to=\"about:blank\"/><rect width=\"60\" height=\"24\"/></a></svg>\n"
        "<svg width=\"60\" height=\"24\"><a id=\"smil-animate\" href=\"#y\"><animate attributeName=\"href\" "
        "values=\"about:blank\" dur=\"1s\" repeatCount=\"indefinite\"/><rect width=\"60\" "
        "height=\"24\"/></a></svg>\n"
        "<a id=\"web\" href=\"https://example.com/sentinel\">sentinel</a>\n<p id=\"y\">end</p>\n</div>\n";
    return body;
}

struct HalfRandom final : GmailAPIRandomSource {
    double nextUnitInterval() override { return 0.5; }
};

class PageIsolationTest : public ::testing::TestWithParam<Mode> {
protected:
    QString bodyText(MessageWebPage& page) {
        return evaluate(page, "document.body ? document.body.innerText : ''").toString();
    }

    // Shows message B in the mode under test and answers its web view.
    FittingMessageWebView* showB(Mode mode, const Names& a) {
        const std::string image = testing::pngImage(Qt::blue);
        const std::string file = mode == Mode::htmlFile ? "html" : "md";
        if (mode == Mode::original) {
            testing::TestMailMessage message;
            message.id = "mb";
            message.threadId = "t2";
            message.labelIds = {"INBOX"};
            message.from = "Mallory <mallory@example.com>";
            message.to = "me@example.com";
            message.subject = "Hostile";
            message.textBody = "text";
            message.htmlBody = hostileBody(a, "cid:own@example");
            message.attachments = {{"att-own", "own.png", "image/png", image, "own@example"}};
            gmailServer.putMessage(message);
        }
        fixture.writeFile("attachments/t2/own.png", image);
        const std::string body = hostileBody(a, "../attachments/t2/own.png");
        const MessageRecord record = fixture.addMessage(
            "mb", "Mallory", "mallory@example.com", january + 60,
            mode == Mode::htmlFile
                ? "<!DOCTYPE html><html><head><title>Hostile</title></head><body>" + body + "</body></html>"
                : "---\nsubject: Hostile\n---\n" + body,
            file, "t2");
        fixture.publish();
        switch (mode) {
        case Mode::markdownFile:
        case Mode::htmlFile: {
            ThreadWindow* window = fixture.open("t2");
            if (!window || !fixture.waitUntilShown(*window)) {
                return nullptr;
            }
            shown = window;
            return window->messageViews().back()->bodyWebView();
        }
        case Mode::original: {
            client = std::make_unique<GmailAPIClient>(tokens, HttpClient::shared(), gmailServer.baseURL(),
                                                      GmailAPIRetryPolicy::standard(), SystemClock::shared(),
                                                      random);
            gmail = std::make_unique<ThreadGmailMessages>(
                std::make_shared<RealGmailService>(
                    std::shared_ptr<const GmailAPIClient>(client.get(), [](auto*) {})),
                workers);
            auto* area = new QScrollArea;
            area->setWidgetResizable(true);
            area->resize(760, 700);
            auto* view =
                new ThreadMessageView({*fixture.state.state, *gmail, fixture.windows->web(), fixture.opener},
                                      record, fixture.mapping);
            view->setExpanded(true);
            view->setMode(ThreadViewMode::original);
            auto* column = new QWidget;
            auto* layout = new QVBoxLayout(column);
            layout->addWidget(view);
            layout->addStretch();
            area->setWidget(column);
            area->show();
            originalArea.reset(area);
            shown = area;
            if (!QTest::qWaitFor(
                    [&] {
                        return view->originalWebView() && view->originalWebView()->isVisible() &&
                               view->originalWebView()->contentHeight() !=
                                   FittingMessageWebView::initialContentHeight;
                    },
                    60000)) {
                return nullptr;
            }
            return view->originalWebView();
        }
        case Mode::preview: {
            preview = std::make_unique<MessageFilePreview>(fixture.windows->web(), windowA);
            const std::string relative = "messages/" + std::to_string(january + 60) + " [mb].md";
            preview->toggle(fixture.output() / relative, fixture.output(), [] {});
            if (!preview->isShowing()) {
                return nullptr;
            }
            shown = preview->window();
            QSignalSpy loaded(preview->webView(), &FittingMessageWebView::pageLoaded);
            return loaded.wait(60000) ? preview->webView() : nullptr;
        }
        }
        return nullptr;
    }

    ConversationFixture fixture;
    ThreadWindow* windowA = nullptr;
    QWidget* shown = nullptr;
    testing::GmailTestServer gmailServer;
    FixedTokenProvider tokens{"token"};
    HalfRandom random;
    WorkerPool workers;
    std::unique_ptr<GmailAPIClient> client;
    std::unique_ptr<ThreadGmailMessages> gmail;
    std::unique_ptr<QScrollArea> originalArea;
    std::unique_ptr<MessageFilePreview> preview;
};

TEST_P(PageIsolationTest, ShowsNothingOfAnotherMessageAndNeverLeavesItsPage) {
    const Mode mode = GetParam();
    fixture.writeFile("attachments/t1/private.png", testing::pngImage(Qt::red));
    fixture.addMessage("ma", "Ann Lee", "ann@example.com", january,
                       "---\nsubject: Private\n---\n" + privateText.toStdString() +
                           "\n\n![private](../attachments/t1/private.png)\n");
    fixture.publish();
    windowA = fixture.open();
    ASSERT_NE(windowA, nullptr);
    ASSERT_TRUE(fixture.waitUntilShown(*windowA));
    ThreadMessageView* viewA = windowA->messageViews().back();
    FittingMessageWebView* webA = viewA->bodyWebView();
    ASSERT_NE(webA, nullptr);
    MessageWebPage& pageA = *webA->messagePage();
    const QUrl servedA = webA->servedURL();
    // A shows its own image: the name B is given is a real one.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return evaluate(pageA, "[...document.images].some(i => i.naturalWidth === 40)").toBool(); },
        testing::engineTimeout));
    std::smatch image;
    const std::string& pageTextA = viewA->load().document->page;
    ASSERT_TRUE(std::regex_search(pageTextA, image, std::regex("corvane-image=([^\"&#]+)")));
    const Names a{QUrlQuery(servedA).queryItemValue("corvane-page").toStdString(), image[1].str()};
    ASSERT_FALSE(a.page.empty());

    FittingMessageWebView* webB = showB(mode, a);
    ASSERT_NE(webB, nullptr);
    MessageWebPage& pageB = *webB->messagePage();
    const QUrl servedB = webB->servedURL();
    QSignalSpy links(webB, &FittingMessageWebView::linkActivated);

    // B's own image shows; none of A's, by any URL or number.
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            return evaluate(
                       pageB,
                       "(() => { const own = document.getElementById('own-image'); return own && "
                       "own.naturalWidth === 40 && [...document.querySelectorAll('img.foreign')].every(i "
                       "=> i.complete); })()")
                .toBool();
        },
        testing::engineTimeout));
    EXPECT_EQ(evaluate(pageB,
                       "[...document.querySelectorAll('img.foreign')].filter(i => i.naturalWidth > 0).length")
                  .toInt(),
              0);

    // Each way out, clicked more often than the page was once brought back: then a sentinel
    // link, reported once every click before it has been decided.
    const QUrl sentinel("https://example.com/sentinel");
    for (const QString& id : leavingElements) {
        SCOPED_TRACE(id.toStdString());
        for (int click = 0; click < MessageWebPage::maximumRestores + 2; ++click) {
            QPoint at;
            ASSERT_TRUE(testing::waitUntil(
                [&] {
                    at = centreOf(pageB, id);
                    return !at.isNull();
                },
                testing::engineTimeout));
            QTest::mouseClick(webB->focusProxy(), Qt::LeftButton, {}, at);
            links.clear();
            ASSERT_TRUE(testing::clickUntilReported(*webB, links, "web", sentinel));
            const QString text = bodyText(pageB);
            EXPECT_FALSE(text.contains(privateText)) << text.toStdString();
            EXPECT_TRUE(text.contains(ownText)) << text.toStdString();
            EXPECT_EQ(pageB.url().adjusted(QUrl::RemoveFragment), servedB);
        }
    }
    // B's page was asked for once: no click led anywhere it had to be brought back from.
    EXPECT_EQ(testing::servedRequests(fixture.windows->web(), servedB), 1);
    // A still shows A.
    EXPECT_EQ(pageA.url().adjusted(QUrl::RemoveFragment), servedA);
    EXPECT_TRUE(bodyText(pageA).contains(privateText));
    testing::saveScreenshot(shown, QString::fromStdString("conversation-isolated-" + modeName(mode)));
}

INSTANTIATE_TEST_SUITE_P(Modes, PageIsolationTest,
                         ::testing::Values(Mode::markdownFile, Mode::htmlFile, Mode::original, Mode::preview),
                         [](const ::testing::TestParamInfo<Mode>& info) { return modeName(info.param); });

} // namespace
} // namespace corvane
