// Hostile mail in a real conversation window: very tall pages, bodies of unmatched openers,
// megabyte files in Raw and Original mode, many attachments with long names and a long thread.
// Each case opens, the process lives, every open message shows its page, its text or its stated
// error, and what grows with a message's size was read with the file, off the GUI thread.
#include "app/state/WorkerPool.h"
#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/MessageWebPage.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "app/ui/conversation/page/MessageViewText.h"
#include "app/ui/conversation/page/ShownPart.h"
#include "app/ui/conversation/ThreadGmailMessages.h"
#include "app/ui/conversation/ThreadMessageView.h"
#include "app/ui/mail/AttachmentChip.h"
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
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <functional>

namespace corvane {
namespace {

using testing::ConversationFixture;
using testing::saveScreenshot;
using State = MessageFileLoad::State;

const std::int64_t january = 1704103200; // 2024-01-01 10:00 UTC

std::string repeated(std::string_view piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) {
        text += piece;
    }
    return text;
}

// A page is drawn once its view shows more than one colour.
bool waitUntilPainted(QWidget* widget) {
    return QTest::qWaitFor(
        [&] {
            const QImage image = widget->grab().toImage();
            const QRgb first = image.pixel(0, 0);
            for (int y = 0; y < image.height(); y += 7) {
                for (int x = 0; x < image.width(); x += 7) {
                    if (image.pixel(x, y) != first) {
                        return true;
                    }
                }
            }
            return false;
        },
        10000);
}

std::string htmlFile(const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>x</title>"
           "<meta name=\"to\" content=\"me@example.com\"></head><body>" +
           body + "</body></html>";
}

struct HostileCase {
    std::string name;
    // Adds the messages and files.
    std::function<void(ConversationFixture&)> arrange;
    ThreadViewMode mode = ThreadViewMode::rendered;
    bool showAll = false;
    // The newest message's page draws nothing (its body is one comment).
    bool blankPage = false;
};

std::vector<HostileCase> hostileCases() {
    const std::size_t sixty = 60 * 1024;
    return {
        {"tall-html",
         [](ConversationFixture& fixture) {
             fixture.addMessage("m1", "Tall Sender", "tall@example.com", january,
                                htmlFile("<div style=\"height:1000000px\">top</div><p>bottom</p>"), "html");
             fixture.addMessage("m2", "Taller Sender", "taller@example.com", january + 60,
                                htmlFile("<div style=\"height:20000000px;width:20000000px\">x</div>"),
                                "html");
         },
         ThreadViewMode::rendered, true},
        {"tall-markdown",
         [](ConversationFixture& fixture) {
             fixture.addMessage("m1", "Tall Sender", "tall@example.com", january,
                                "Top\n\n<div style=\"height:900000px\">inside</div>\n\nBottom\n");
         }},
        {"brackets-60k",
         [sixty](ConversationFixture& fixture) {
             fixture.addMessage("m1", "Bracket Sender", "b@example.com", january, repeated("![", sixty));
             fixture.addMessage("m2", "Bracket Sender", "b@example.com", january + 60, repeated("![", sixty));
         }},
        {"comments-60k",
         [sixty](ConversationFixture& fixture) {
             fixture.addMessage("m1", "Comment Sender", "c@example.com", january, repeated("<!--", sixty));
             fixture.addMessage("m2", "Comment Sender", "c@example.com", january + 60,
                                htmlFile(repeated("<!--", sixty)), "html");
         },
         ThreadViewMode::rendered, false, true},
        {"three-megabytes-raw",
         [](ConversationFixture& fixture) {
             std::string text = "---\nsubject: Big\n---\n";
             text += repeated("A line of a very large message file, with some words in it.\n", 3 << 20);
             text += repeated("x", 1 << 20); // and one line of a megabyte
             fixture.addMessage("m1", "Big Sender", "big@example.com", january, text);
         },
         ThreadViewMode::raw},
        {"forty-attachments",
         [](ConversationFixture& fixture) {
             std::string text = "---\nsubject: Files\nto: " +
                                repeated("Recipient With A Long Name <r@example.com>, ", 2000) +
                                "\nattachments:\n";
             for (int index = 0; index < 40; ++index) {
                 text += "  - ../attachments/t1/" + repeated("very%20long%20attachment%20name%20", 120) +
                         std::to_string(index) + ".pdf (application/pdf, 1200 bytes)\n";
             }
             text += "---\nForty files.\n";
             fixture.addMessage("m1", repeated("Sender With An Endless Name ", 400), "s@example.com", january,
                                text);
         }},
        {"thread-of-120", [](ConversationFixture& fixture) { fixture.addThread(120); }},
        // Every message of a long thread open at once.
        {"show-all-of-120", [](ConversationFixture& fixture) { fixture.addThread(120); },
         ThreadViewMode::rendered, true},
    };
}

// What an open message shows: a loaded page within the height limit, the Raw text, or a stated
// state; never nothing.
void expectShown(ThreadMessageView& view, ThreadViewMode mode) {
    SCOPED_TRACE(view.message().messageId);
    ASSERT_EQ(view.load().state, State::loaded);
    const MessageFileDocument& document = *view.load().document;
    // The preview line and the image sources came with the file from the worker.
    EXPECT_EQ(document.preview, previewText(document));
    EXPECT_EQ(document.bodyImageSources, imageSources(document.text));
    if (!view.isExpanded()) {
        return;
    }
    if (mode == ThreadViewMode::raw) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return view.rawTextView() && view.rawTextView()->isVisible(); }, 60000));
        EXPECT_TRUE(view.rawTextView()->isReadOnly());
        EXPECT_LE(view.rawTextView()->height(), 640);
        EXPECT_GT(view.rawTextView()->document()->characterCount(),
                  static_cast<int>(document.text.size() / 2));
        return;
    }
    // Away from the visible part a page waits for its web view; these are all near it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.bodyWebView() != nullptr; }, 60000));
    FittingMessageWebView* web = view.bodyWebView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return web->hasMeasured(); }, 60000));
    EXPECT_LE(web->height(), FittingMessageWebView::maximumContentHeight);
    EXPECT_GE(web->height(), FittingMessageWebView::minimumContentHeight);
}

class HostileMailTest : public ::testing::TestWithParam<int> {};

TEST_P(HostileMailTest, OpensShowsAndSurvives) {
    const HostileCase hostile = hostileCases().at(static_cast<std::size_t>(GetParam()));
    SCOPED_TRACE(hostile.name);
    ConversationFixture fixture;
    hostile.arrange(fixture);
    fixture.publish();
    fixture.windows->mode().setMode(hostile.mode);
    ThreadWindow* window = fixture.open();
    ASSERT_NE(window, nullptr);
    const std::size_t messageCount = fixture.conversation.messages.size();
    if (hostile.showAll) {
        window->toggleAll();
        ASSERT_TRUE(window->allOpen());
        // A long thread's views are made and opened over the next turns, not all in this one.
        if (messageCount > 20) {
            EXPECT_LT(window->messageViews().size(), messageCount / 2);
        }
    }
    bool shown = fixture.waitUntilShown(*window);
    if (shown && hostile.showAll) {
        ASSERT_TRUE(testing::runUntil([&] { return ConversationFixture::pagesInViewShown(*window); }, 60000));
        // Only the messages near what shows have made their web views; the rest wait.
        const auto views = window->messageViews();
        const auto made = std::count_if(views.begin(), views.end(), [](ThreadMessageView* view) {
            return view->bodyWebView() != nullptr;
        });
        EXPECT_GE(made, 1);
        if (messageCount > 20) {
            EXPECT_LT(made, static_cast<std::ptrdiff_t>(messageCount) / 2);
        }
        // Each part of the thread shows its pages once scrolled to, and only the views near what
        // shows (and a few kept) stay.
        shown = fixture.showEveryPage(*window);
        if (messageCount > 20) {
            EXPECT_LT(window->messageViews().size(), messageCount);
        }
    }
    if (!shown) {
        for (ThreadMessageView* view : window->messageViews()) {
            const FittingMessageWebView* web = view->bodyWebView();
            ADD_FAILURE() << view->message().messageId << " expanded " << view->isExpanded() << " web "
                          << (web != nullptr) << " visible " << (web && web->isVisible()) << " height "
                          << (web ? web->contentHeight() : -1) << " load "
                          << static_cast<int>(view->load().state);
        }
        return;
    }
    for (ThreadMessageView* view : window->messageViews()) {
        expectShown(*view, hostile.mode);
    }
    // Long names never widen the window.
    EXPECT_LE(window->scrollArea()->widget()->minimumSizeHint().width(), window->width());
    if (hostile.showAll) {
        // One renderer for every message page of the window.
        const testing::EngineProcesses processes = testing::engineProcesses();
        EXPECT_GE(processes.renderers, 1);
        EXPECT_LE(processes.renderers, 2) << window->messageViews().size() << " messages";
    }
    // Every mode switch ends in the page, the text or the stated error, and back.
    for (ThreadViewMode next : {ThreadViewMode::raw, ThreadViewMode::rendered}) {
        if (next == hostile.mode || window->messageViews().size() > 10) {
            continue;
        }
        fixture.windows->mode().setMode(next);
        for (ThreadMessageView* view : window->messageViews()) {
            expectShown(*view, next);
        }
    }
    fixture.windows->mode().setMode(hostile.mode);
    ThreadMessageView* newest = window->messageViews().back();
    if (hostile.mode == ThreadViewMode::rendered && newest->bodyWebView() && !hostile.blankPage) {
        EXPECT_TRUE(waitUntilPainted(newest->bodyWebView()));
    }
    // Also after the mode switches.
    if (hostile.name == "forty-attachments") {
        ThreadMessageView* view = window->messageViews().front();
        EXPECT_EQ(view->shownAttachments().size(), 40u);
        // AttachmentChip has no meta-object of its own: tell chips from other widgets by type.
        std::vector<AttachmentChip*> chips;
        for (QWidget* child : view->findChildren<QWidget*>()) {
            if (auto* chip = dynamic_cast<AttachmentChip*>(child)) {
                chips.push_back(chip);
            }
        }
        ASSERT_EQ(chips.size(), 40u);
        // Widgets added to a shown view show on the next turn of the event loop.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return std::all_of(chips.begin(), chips.end(),
                                   [](QWidget* chip) { return chip->isVisible(); });
            },
            5000));
        // They wrap onto lines within the window, each cut to the chip's width.
        EXPECT_GT(chips.back()->geometry().top(), chips.front()->geometry().top());
        for (const AttachmentChip* chip : chips) {
            EXPECT_TRUE(chip->isVisible());
            EXPECT_LE(chip->width(), AttachmentChip::maximumWidth);
            EXPECT_LE(chip->mapTo(window, QPoint(chip->width(), 0)).x(), window->width());
        }
    }
    if (hostile.mode == ThreadViewMode::rendered) {
        EXPECT_TRUE(ConversationFixture::waitUntilPagesInViewDrawn(*window));
    }
    saveScreenshot(window, QString::fromStdString("conversation-hostile-case-" + hostile.name));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileMailTest, ::testing::Range(0, static_cast<int>(hostileCases().size())),
                         [](const ::testing::TestParamInfo<int>& info) {
                             std::string name = hostileCases().at(static_cast<std::size_t>(info.param)).name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// The notice over a body of which only the first part shows; none without one.
QLabel* partNotice(QWidget& view) {
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().startsWith("Only the first ")) {
            return label;
        }
    }
    return nullptr;
}

// A 25 MB message file shows its first megabyte at once in Rendered and Raw, says so, and opens
// the whole file on request.
TEST(HostileMail, AVeryLongMessageShowsItsFirstPartInEachMode) {
    ConversationFixture fixture;
    std::string text = "---\nsubject: Long\nto: Ann Lee <ann@example.com>\n---\nThe start.\n\n";
    text += repeated("A paragraph of a very long message, one of many thousands in this file.\n\n", 25 << 20);
    const MessageRecord message = fixture.addMessage("long", "Ann Lee", "ann@example.com", january, text);
    fixture.publish();
    for (const ThreadViewMode mode : {ThreadViewMode::rendered, ThreadViewMode::raw}) {
        SCOPED_TRACE(rawValue(mode).toStdString());
        fixture.windows->mode().setMode(mode);
        ThreadWindow* window = fixture.open();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto views = window->messageViews();
                if (views.empty()) {
                    return false;
                }
                ThreadMessageView* view = views.front();
                return mode == ThreadViewMode::raw
                           ? view->rawTextView() && view->rawTextView()->isVisible()
                           : view->bodyWebView() && view->bodyWebView()->hasMeasured() && partNotice(*view);
            },
            60000));
        ThreadMessageView* view = window->messageViews().front();
        ASSERT_TRUE(QTest::qWaitFor([&] { return partNotice(*view) != nullptr; }, 60000));
        EXPECT_EQ(partNotice(*view)->text(), "Only the first 1 MB of this 25 MB message shows here.");
        EXPECT_LE(view->load().document->text.size(), shownBodyBytes);
        QPushButton* open = nullptr;
        for (QPushButton* button : view->findChildren<QPushButton*>()) {
            if (button->isVisible() && button->text() == "Open File") {
                open = button;
            }
        }
        ASSERT_NE(open, nullptr);
        fixture.opener.openedFiles.clear();
        open->click();
        EXPECT_EQ(fixture.opener.openedFiles,
                  QStringList{QString::fromStdString(
                      (fixture.output() / ("messages/" + std::to_string(january) + " [long].md")).string())});
        if (mode == ThreadViewMode::rendered) {
            ASSERT_TRUE(testing::waitUntilDrawnFitted(*view->bodyWebView()));
        } else {
            // The text view lies whole inside its message once the column has measured it.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return view->rawTextView()->mapTo(view, QPoint(0, view->rawTextView()->height())).y() <=
                           view->height();
                },
                20000));
        }
        // The scroll area shows its scroll bar a turn after the column has grown.
        ASSERT_TRUE(testing::drainQueuedEvents());
        saveScreenshot(window, "conversation-long-message-" + rawValue(mode));
        window->close();
        QApplication::processEvents();
    }
}

struct HalfRandom final : GmailAPIRandomSource {
    double nextUnitInterval() override { return 0.5; }
};

// Original mode from a Gmail stand-in on loopback: a 3 MB message, a very tall one, and the
// switch from Rendered that once left the body empty.
TEST(HostileOriginal, ShowsLargeAndTallOriginalsAfterASwitchFromRendered) {
    testing::GmailTestServer server;
    // Each message's id, its original's body and a text that body shows.
    const std::vector<std::array<std::string, 3>> bodies{
        {"big", "<p>start</p>" + repeated("<p>A paragraph of a very large original message.</p>\n", 3 << 20),
         "start"},
        {"tall", "<div style=\"height:1000000px\">tall</div>", "tall"},
        {"short", "<p>One line.</p>", "One line."},
    };
    ConversationFixture fixture;
    for (const auto& [id, html, text] : bodies) {
        testing::TestMailMessage message;
        message.id = id;
        message.threadId = "t1";
        message.labelIds = {"INBOX"};
        message.from = "Ann Lee <ann@example.com>";
        message.to = "me@example.com";
        message.subject = "Original " + id;
        message.textBody = "text";
        message.htmlBody = html;
        server.putMessage(message);
        fixture.addMessage(id, "Ann Lee", "ann@example.com", january, "Rendered " + id + "\n");
    }
    fixture.publish();
    FixedTokenProvider tokens{"token"};
    HalfRandom random;
    GmailAPIClient client{tokens,
                          HttpClient::shared(),
                          server.baseURL(),
                          GmailAPIRetryPolicy::standard(),
                          SystemClock::shared(),
                          random};
    WorkerPool workers;
    ThreadGmailMessages messages(
        std::make_shared<RealGmailService>(std::shared_ptr<const GmailAPIClient>(&client, [](auto*) {})),
        workers);
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(760, 820);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    std::vector<ThreadMessageView*> views;
    for (std::size_t index = 0; index < bodies.size(); ++index) {
        MessageRecord record = fixture.conversation.messages[views.size()];
        auto* view =
            new ThreadMessageView({*fixture.state.state, messages, fixture.windows->web(), fixture.opener},
                                  record, fixture.mapping);
        view->setExpanded(true);
        layout->addWidget(view);
        views.push_back(view);
    }
    area.setWidget(column);
    area.show();
    // Whether a shown page's body holds the text.
    const auto shows = [](FittingMessageWebView& web, const QString& text) {
        const QVariant answer = testing::evaluate(
            *web.messagePage(), "!!document.body && document.body.textContent.includes('" + text + "')");
        return answer.toBool();
    };
    for (ThreadMessageView* view : views) {
        // Its prefetch of the full message has finished too: the switch finds it fetched.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return view->load().state == State::loaded && view->bodyWebView() &&
                       messages.messages().contains(view->message().messageId);
            },
            20000));
    }
    // Twice there and back: each switch finds the fetched message whole.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (ThreadMessageView* view : views) {
            view->setMode(ThreadViewMode::original);
        }
        for (ThreadMessageView* view : views) {
            SCOPED_TRACE(view->message().messageId);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const auto original = messages.original(view->message().messageId);
                    return original && original->state == ThreadGmailMessages::Original::State::loaded &&
                           view->originalWebView() && view->originalWebView()->isVisible() &&
                           view->originalWebView()->hasMeasured();
                },
                60000));
            FittingMessageWebView* web = view->originalWebView();
            if (round == 0) {
                QObject::connect(web->messagePage(), &QWebEnginePage::renderProcessTerminated,
                                 [](QWebEnginePage::RenderProcessTerminationStatus status, int code) {
                                     ADD_FAILURE() << "renderer ended: " << status << " " << code;
                                 });
            }
            EXPECT_LE(web->height(), FittingMessageWebView::maximumContentHeight);
            // A card with rounded corners, as a sender's page in Rendered mode.
            EXPECT_TRUE(web->isFramed());
            // The page is there, not an empty body.
            const auto& body = *std::find_if(bodies.begin(), bodies.end(), [&](const auto& entry) {
                return entry[0] == view->message().messageId;
            });
            EXPECT_TRUE(shows(*web, QString::fromStdString(body[2])));
            // Only the first megabyte of the largest shows, and the view says so.
            QLabel* notice = partNotice(*view);
            EXPECT_EQ(notice != nullptr, body[0] == "big");
            if (notice) {
                EXPECT_TRUE(notice->text().startsWith("Only the first 1 MB of this 3 MB email"))
                    << notice->text().toStdString();
            }
        }
        if (round == 1) {
            break;
        }
        for (ThreadMessageView* view : views) {
            view->setMode(ThreadViewMode::rendered);
        }
        for (ThreadMessageView* view : views) {
            SCOPED_TRACE(view->message().messageId);
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->bodyWebView()->isVisible(); }, 60000));
            EXPECT_TRUE(
                shows(*view->bodyWebView(), "Rendered " + QString::fromStdString(view->message().messageId)));
        }
    }
    EXPECT_EQ(server.requestCount("messages.get"), bodies.size());
    EXPECT_TRUE(views[2]->originalWebView()->height() < 400);
    // The one-line original fits whole: no scroll bar of its own.
    ASSERT_TRUE(testing::waitUntilDrawnFitted(*views[2]->originalWebView()));
    EXPECT_LE(testing::evaluate(*views[2]->originalWebView()->messagePage(),
                                "document.documentElement.scrollHeight - window.innerHeight")
                  .toInt(),
              0);
    EXPECT_TRUE(waitUntilPainted(views[2]->originalWebView()));
    saveScreenshot(&area, "conversation-hostile-original");
    area.ensureWidgetVisible(views[2]);
    ASSERT_TRUE(testing::waitUntilDrawn(*views[2]->originalWebView()->messagePage()));
    saveScreenshot(&area, "conversation-hostile-original-one-line");
}

} // namespace
} // namespace corvane
