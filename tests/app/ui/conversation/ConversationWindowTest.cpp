// Conversation windows over real message files: view modes shared by every window, folding,
// one window per conversation, the placeholder, links and attachments, bad files.
#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/page/MessagePage.h"
#include "app/ui/conversation/ThreadColumn.h"
#include "app/ui/conversation/ThreadGmailMessages.h"
#include "app/ui/conversation/ThreadMessageView.h"
#include "tests/app/support/Appearance.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/TestScreens.h"
#include "tests/app/ui/conversation/ConversationTestSupport.h"
#include "tests/app/ui/conversation/WebViewTestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QWheelEvent>

#include <functional>

namespace corvane {
namespace {

using testing::ConversationFixture;
using testing::saveScreenshot;
using State = MessageFileLoad::State;

const std::int64_t day = 86400;
const std::int64_t january = 1704103200; // 2024-01-01 10:00 UTC

void addThreeMessages(ConversationFixture& fixture) {
    fixture.addMessage("m1", "Ann Lee", "ann@example.com", january,
                       "---\nsubject: Quarterly invoices\nto: Bob Stone <bob@example.com>\n---\n"
                       "Hi Bob,\n\nPlease find the **Q4 invoices** attached.\n\nAnn\n");
    fixture.addMessage("m2", "Bob Stone", "bob@example.com", january + day,
                       "---\nto: \"Ann Lee\" <ann@example.com>\ncc: finance@example.com\n---\n"
                       "Thanks Ann, I'll check them today.\n\n<!-- quoted-history -->\n> old text\n");
    fixture.addMessage(
        "m3", "Ann Lee", "ann@example.com", january + 2 * day,
        "---\nto: Bob Stone <bob@example.com>\ncc: Finance <finance@example.com>\nattachments:\n"
        "  - ../attachments/t1/invoice%20Q4.pdf (application/pdf, 48213 bytes)\n"
        "  - summary.xlsx (application/vnd.ms-excel, 1200 bytes)\n---\n"
        "# Final figures\n\n| Month | Total |\n|---|---|\n| October | 1,200 |\n| November | 1,450 |\n\n"
        "- [x] Sent to finance\n- [ ] Archived\n\nSee [the portal](https://example.com/portal).\n");
    fixture.writeFile("attachments/t1/invoice Q4.pdf", "%PDF-1.4");
}

// Opens the three messages and waits until the newest one's page is drawn at its fitted height
// (the view grows from its first height to the page's); nothing when it never is.
ThreadWindow* openThreeMessagesFitted(ConversationFixture& fixture) {
    addThreeMessages(fixture);
    fixture.publish();
    ThreadWindow* window = fixture.open();
    if (!window || !fixture.waitUntilShown(*window)) {
        return nullptr;
    }
    FittingMessageWebView* newest = window->messageViews().back()->bodyWebView();
    return newest && testing::waitUntilDrawnFitted(*newest) ? window : nullptr;
}

TEST(ConversationWindow, ShowsThreeMessagesInEachViewModeInEveryWindow) {
    ConversationFixture fixture;
    addThreeMessages(fixture);
    fixture.publish();
    ThreadWindow* window = fixture.open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(760, 820));
    EXPECT_EQ(window->minimumSize(), QSize(520, 400));
    EXPECT_EQ(window->windowTitle(), "Quarterly invoices");
    EXPECT_EQ(window->expanded(), (std::set<std::string>{"m3"}));
    ASSERT_TRUE(fixture.waitUntilShown(*window));
    const auto views = window->messageViews();
    ASSERT_EQ(views.size(), 3u);
    ASSERT_NE(views[2]->bodyWebView(), nullptr);
    // The engine paints a resized page on its own schedule.
    ASSERT_TRUE(testing::waitUntilDrawnFitted(*views[2]->bodyWebView()));
    EXPECT_FALSE(views[0]->isExpanded());
    EXPECT_TRUE(views[2]->isExpanded());
    EXPECT_EQ(views[2]->load().state, State::loaded);
    // A folded message reads its file for the preview line.
    EXPECT_EQ(views[1]->load().state, State::loaded);
    EXPECT_EQ(views[2]->propertyValues("cc"), (std::vector<std::string>{"Finance <finance@example.com>"}));
    saveScreenshot(window, "conversation-three-rendered");

    // A second window follows the one stored mode.
    ThreadWindowValue other{"map1", "acct", "t2"};
    fixture.windows->openConversation(other);
    ThreadWindow* placeholder = fixture.windows->window(other);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_FALSE(placeholder->showsConversation());
    EXPECT_EQ(placeholder->windowTitle(), "Conversation");
    saveScreenshot(placeholder, "conversation-not-available");

    fixture.windows->mode().setMode(ThreadViewMode::raw);
    EXPECT_EQ(QSettings(AppSettings::organisationName, AppSettings::applicationName)
                  .value("threadViewMode")
                  .toString(),
              "raw");
    QApplication::processEvents();
    EXPECT_EQ(views[2]->load().state, State::loaded);
    ASSERT_TRUE(
        testing::waitUntil([&] { return views[2]->rawTextView() && views[2]->rawTextView()->isVisible(); }));
    ASSERT_TRUE(testing::drainQueuedEvents());
    saveScreenshot(window, "conversation-three-raw");

    fixture.windows->mode().setMode(ThreadViewMode::original);
    // The account has no sign-in here, so Gmail's answer is a failure with Try Again.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto original = window->gmail()->original("m3");
            return original && original->state == ThreadGmailMessages::Original::State::failed;
        },
        20000));
    QApplication::processEvents();
    saveScreenshot(window, "conversation-three-original");
    fixture.windows->mode().setMode(ThreadViewMode::rendered);
}

TEST(ConversationWindow, TheMessageTextReadsInALightAndADarkPalette) {
    for (const testing::Appearance appearance : {testing::Appearance::light, testing::Appearance::dark}) {
        SCOPED_TRACE(testing::toString(appearance).toStdString());
        testing::AppearanceScope scope(appearance);
        ConversationFixture fixture;
        ThreadWindow* window = openThreeMessagesFitted(fixture);
        ASSERT_NE(window, nullptr);
        ThreadMessageView* last = window->messageViews().back();
        // The page is painted by the engine on its own schedule: wait for the text to show.
        QRect area;
        testing::TextContrast contrast;
        const bool painted = QTest::qWaitFor(
            [&] {
                if (last->bodyWebView()->width() < 400 || last->bodyWebView()->height() < 150) {
                    return false;
                }
                const QImage image = testing::grabInWindow(last->bodyWebView(), &area);
                contrast = testing::sampleTextContrast(image, area);
                return contrast.ratio > 1.5;
            },
            10000);
        EXPECT_TRUE(painted);
        EXPECT_GE(contrast.ratio, 4.5)
            << contrast.text.name().toStdString() << " on " << contrast.background.name().toStdString();
        // The line between two messages is a faint one, not one in the text's colour.
        const QImage whole = window->grab().toImage();
        const QPoint between = window->messageViews()[1]->mapTo(window, QPoint(200, -1));
        const QColor line(whole.pixel(between * whole.devicePixelRatio()));
        const QColor base = window->palette().color(QPalette::Base);
        EXPECT_NE(line, base) << "no line between the messages";
        EXPECT_LT(std::abs(line.lightnessF() - base.lightnessF()), 0.3)
            << line.name().toStdString() << " on " << base.name().toStdString();
        saveScreenshot(window, "conversation-appearance-" + testing::toString(appearance));
        window->close();
    }
}

// The desktop switching from light to dark while a conversation is open: the shown page is
// drawn again in the new colours and the header texts follow.
TEST(ConversationWindow, FollowsAPaletteChangeWhileOpen) {
    testing::AppearanceScope light(testing::Appearance::light);
    ConversationFixture fixture;
    ThreadWindow* window = openThreeMessagesFitted(fixture);
    ASSERT_NE(window, nullptr);
    ThreadMessageView* last = window->messageViews().back();
    // Waits for the page's heading, its first line, drawn on a background of the wanted
    // appearance (below it a link and the checkboxes keep their own colours).
    const auto sample = [&](bool dark) {
        testing::TextContrast contrast;
        (void)QTest::qWaitFor(
            [&] {
                QRect area;
                const QImage image = testing::grabInWindow(last->bodyWebView(), &area);
                area.setHeight(std::min(area.height(), 32));
                contrast = testing::sampleTextContrast(image, area);
                return (contrast.background.lightnessF() < 0.5) == dark && contrast.ratio >= 4.5;
            },
            20000);
        return contrast;
    };
    const testing::TextContrast before = sample(false);
    EXPECT_GT(before.background.lightnessF(), 0.5);
    EXPECT_GE(before.ratio, 4.5) << before.text.name().toStdString() << " on "
                                 << before.background.name().toStdString();
    saveScreenshot(window, "conversation-palette-change-light");

    testing::AppearanceScope dark(testing::Appearance::dark);
    const testing::TextContrast after = sample(true);
    EXPECT_LT(after.background.lightnessF(), 0.5);
    EXPECT_GE(after.ratio, 4.5) << after.text.name().toStdString() << " on "
                                << after.background.name().toStdString();
    ASSERT_TRUE(testing::drainQueuedEvents());
    for (const auto& failure : testing::lowContrastTexts(window, 4.5)) {
        ADD_FAILURE() << failure;
    }
    saveScreenshot(window, "conversation-palette-change-dark");
    window->close();
}

TEST(ConversationWindow, CtrlWAndEscCloseTheWindow) {
    for (const QKeyCombination key :
         {QKeyCombination(Qt::CTRL, Qt::Key_W), QKeyCombination(Qt::Key_Escape)}) {
        ConversationFixture fixture;
        addThreeMessages(fixture);
        fixture.publish();
        QPointer<ThreadWindow> window = fixture.open();
        ASSERT_NE(window, nullptr);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : window.data(), key.key(), key.keyboardModifiers());
        EXPECT_TRUE(!window || !window->isVisible()) << QKeySequence(key).toString().toStdString();
    }
}

// A conversation opens inside a small screen, and the next one at the size the user gave the last.
TEST(ConversationWindow, OpensInsideItsScreenAtTheSizeTheUserGaveTheLast) {
    const auto forgetSizes = [] {
        QSettings(QSettings::IniFormat, QSettings::UserScope, AppSettings::organisationName,
                  AppSettings::applicationName)
            .remove("windowSizes");
    };
    forgetSizes();
    for (const char* name : {"laptop-1280x720", "scaled-1600x1000-at-200"}) {
        SCOPED_TRACE(name);
        QScreen* screen = testing::testScreen(name);
        ASSERT_NE(screen, nullptr);
        testing::PointerOn pointer(screen);
        ConversationFixture fixture;
        addThreeMessages(fixture);
        fixture.publish();
        ThreadWindow* window = fixture.open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(fixture.waitUntilShown(*window));
        EXPECT_EQ(testing::placementFailure(window, screen), "");
        saveScreenshot(window, QStringLiteral("size-conversation-%1").arg(name));
        window->close();
    }
    ConversationFixture fixture;
    addThreeMessages(fixture);
    fixture.publish();
    QPointer<ThreadWindow> window = fixture.open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(760, 820));
    window->resize(900, 700);
    QApplication::processEvents();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window.isNull());
    window = fixture.open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->size(), QSize(900, 700));
    window->close();
    forgetSizes();
}

TEST(ConversationWindow, OpensOneWindowPerValueAndFoldsOnRequest) {
    ConversationFixture fixture;
    addThreeMessages(fixture);
    fixture.publish();
    ThreadWindow* window = fixture.open();
    fixture.windows->openConversation(fixture.value());
    EXPECT_EQ(fixture.windows->window(fixture.value()), window);
    EXPECT_FALSE(window->allOpen());
    window->toggleAll();
    EXPECT_TRUE(window->allOpen());
    for (ThreadMessageView* view : window->messageViews()) {
        EXPECT_TRUE(view->isExpanded());
    }
    window->toggleAll();
    EXPECT_EQ(window->expanded(), (std::set<std::string>{"m3"}));
    window->toggle("m1");
    EXPECT_TRUE(window->messageViews()[0]->isExpanded());
    // The header's click reaches the window.
    Q_EMIT window->messageViews()[0]->toggleRequested();
    EXPECT_FALSE(window->messageViews()[0]->isExpanded());

    // The conversation leaves the Smart Folder and comes back: a fresh view, newest open.
    fixture.state.state->mailLists().setConversationsByMapping({});
    EXPECT_FALSE(window->showsConversation());
    fixture.publish();
    EXPECT_TRUE(window->showsConversation());
    EXPECT_EQ(window->expanded(), (std::set<std::string>{"m3"}));
}

// Folding a long open thread ends the folded views and their web views over a few turns:
// hidden at once, gone soon after, and neither opening them again nor closing the window in
// between trips over one on its way out.
TEST(ConversationWindow, FoldingALongOpenThreadEndsItsViewsOverTurns) {
    ConversationFixture fixture;
    for (int index = 0; index < 16; ++index) {
        fixture.addMessage("m" + std::to_string(index), "Sender", "s@example.com", january + index * 60,
                           "Message " + std::to_string(index) + "\n");
    }
    fixture.publish();
    QPointer<ThreadWindow> window = fixture.open();
    ASSERT_TRUE(window);
    const auto ownViews = [&] { return window->findChildren<ThreadMessageView*>().size(); };
    for (const bool closeWhileEnding : {false, true}) {
        SCOPED_TRACE(closeWhileEnding ? "closed while ending" : "left to end");
        window->toggleAll();
        ASSERT_TRUE(fixture.showEveryPage(*window));
        ASSERT_EQ(window->messageViews().size(), 16u);
        window->toggleAll();
        const std::size_t kept = window->messageViews().size();
        ASSERT_LT(kept, 16u);
        for (ThreadMessageView* view : window->findChildren<ThreadMessageView*>()) {
            const auto views = window->messageViews();
            EXPECT_EQ(view->isVisible(), std::find(views.begin(), views.end(), view) != views.end());
        }
        if (closeWhileEnding) {
            EXPECT_GT(ownViews(), static_cast<qsizetype>(kept));
            window->close();
            // Closing deletes it later: with the views still on their way out.
            ASSERT_TRUE(testing::runUntil(
                [&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return !window;
                },
                20000));
            break;
        }
        // Opened again before the last has gone: fresh views, the ending ones still go.
        window->toggleAll();
        EXPECT_TRUE(window->allOpen());
        window->toggleAll();
        ASSERT_TRUE(testing::runUntil(
            [&] { return ownViews() == static_cast<qsizetype>(window->messageViews().size()); }, 60000));
        ASSERT_TRUE(fixture.waitUntilShown(*window));
        EXPECT_EQ(window->messageViews().size(), kept);
        saveScreenshot(window, "conversation-long-thread-folded");
    }
}

// A long thread of real-shaped mail with every message open, at the given share of the way down
// once the pages there have shown; nothing when they never do.
ThreadWindow* openAllAndGoTo(ConversationFixture& fixture, int length, double share) {
    fixture.addThread(length);
    fixture.publish();
    ThreadWindow* window = fixture.open();
    if (!window || !fixture.waitUntilShown(*window)) {
        return nullptr;
    }
    window->toggleAll();
    if (!testing::runUntil([&] { return ConversationFixture::pagesInViewShown(*window); }, 60000)) {
        return nullptr;
    }
    QScrollBar* bar = window->scrollArea()->verticalScrollBar();
    bar->setValue(static_cast<int>(bar->maximum() * share));
    return window;
}

// The view at the top of the visible part and where it is in it; none while its row waits.
std::pair<ThreadMessageView*, int> viewAtTheTop(ThreadWindow& window) {
    QWidget* viewport = window.scrollArea()->viewport();
    for (ThreadMessageView* view : window.messageViews()) {
        const int y = view->mapTo(viewport, QPoint(0, 0)).y();
        if (view->isVisible() && y <= 0 && y + view->height() > 0) {
            return {view, y};
        }
    }
    return {nullptr, 0};
}

TEST(ConversationWindow, TheEndOfALongOpenThreadShowsItsLastMessage) {
    ConversationFixture fixture;
    ThreadWindow* window = openAllAndGoTo(fixture, 120, 1.0);
    ASSERT_NE(window, nullptr);
    QScrollBar* bar = window->scrollArea()->verticalScrollBar();
    ThreadMessageView* last = nullptr;
    ASSERT_TRUE(testing::runUntil(
        [&] {
            const auto views = window->messageViews();
            last = views.empty() ? nullptr : views.back();
            return ConversationFixture::pagesInViewShown(*window) && bar->value() == bar->maximum() && last &&
                   last->message().messageId == "m119" && last->isVisible() && last->bodyWebView() &&
                   last->bodyWebView()->hasMeasured();
        },
        30000));
    // The last message ends the column: after it only the column's padding, nothing blank.
    const int bottom = last->mapTo(window->scrollArea()->viewport(), QPoint(0, last->height())).y();
    EXPECT_NEAR(bottom, window->scrollArea()->viewport()->height() - ThreadColumn::bottomPadding, 1);
    EXPECT_TRUE(ConversationFixture::waitUntilPagesInViewDrawn(*window));
    saveScreenshot(window, "conversation-long-open-thread-end");
}

// Space, Shift+Space, Page Down, Page Up, Home and End read the thread as a browser reads a page,
// also with the focus inside a message's page.
TEST(ConversationWindow, TheReadingKeysPageThroughTheThread) {
    ConversationFixture fixture;
    ThreadWindow* window = openAllAndGoTo(fixture, 40, 0.0);
    ASSERT_NE(window, nullptr);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QScrollBar* bar = window->scrollArea()->verticalScrollBar();
    const int visible = window->scrollArea()->viewport()->height();
    const int page = std::max(visible * 7 / 8, visible - 40);
    // The first message's page, once it takes keys.
    const auto firstPage = [&]() -> QWidget* {
        const auto views = window->messageViews();
        FittingMessageWebView* web = views.empty() ? nullptr : views.front()->bodyWebView();
        return web ? web->focusProxy() : nullptr;
    };
    const struct {
        const char* name;
        std::function<QWidget*()> focus;
    } places[] = {
        {"the conversation", [&]() -> QWidget* { return window->scrollArea(); }},
        {"a message's page", firstPage},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        bar->setValue(0);
        // A height still on its way would move the rows above the reader's place under a key.
        ASSERT_TRUE(testing::runUntil(
            [&] { return ConversationFixture::columnSettled(*window) && place.focus(); }, 60000))
            << ::testing::PrintToString(ConversationFixture::misplacedViews(*window));
        QWidget* focus = place.focus();
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            std::function<int()> expected;
        } presses[] = {
            {Qt::Key_Space, Qt::NoModifier, [&] { return page; }},
            {Qt::Key_PageDown, Qt::NoModifier, [&] { return 2 * page; }},
            {Qt::Key_Space, Qt::ShiftModifier, [&] { return page; }},
            {Qt::Key_PageUp, Qt::NoModifier, [&] { return 0; }},
            {Qt::Key_End, Qt::NoModifier, [&] { return bar->maximum(); }},
            {Qt::Key_Home, Qt::NoModifier, [&] { return 0; }},
        };
        for (const auto& press : presses) {
            SCOPED_TRACE(QKeySequence(press.key | press.modifiers).toString().toStdString());
            QTest::keyClick(focus, press.key, press.modifiers);
            EXPECT_EQ(bar->value(), press.expected());
        }
    }
    saveScreenshot(window, "conversation-reading-keys-home");
}

TEST(ConversationWindow, TheReadingPositionHoldsWhileHeightsAboveSettle) {
    ConversationFixture fixture;
    ThreadWindow* window = openAllAndGoTo(fixture, 500, 0.5);
    ASSERT_NE(window, nullptr);
    // The message the reader reads, once its own page has its height: from then on only the
    // heights above it change where it is.
    std::pair<ThreadMessageView*, int> top;
    ASSERT_TRUE(testing::runUntil(
        [&] {
            top = viewAtTheTop(*window);
            return top.first && top.first->bodyWebView() && top.first->bodyWebView()->hasMeasured();
        },
        30000));
    const QPointer<ThreadMessageView> read = top.first;
    const std::string key = read->message().messageId;
    const int startY = top.second;
    const int startTop = window->column()->rowTop(key);
    // Every turn while the messages around measure themselves and their pages.
    int farthest = 0;
    const bool settled = testing::runUntil(
        [&] {
            if (!read) {
                return true;
            }
            const int y = read->mapTo(window->scrollArea()->viewport(), QPoint(0, 0)).y();
            farthest = std::max(farthest, std::abs(y - startY));
            // Every message near the visible part, above it too, has measured its page.
            const auto views = window->messageViews();
            return ConversationFixture::pagesInViewShown(*window) &&
                   std::all_of(views.begin(), views.end(), [](ThreadMessageView* view) {
                       return !view->isVisible() ||
                              (view->bodyWebView() && view->bodyWebView()->hasMeasured());
                   });
        },
        30000);
    ASSERT_TRUE(read) << "the message under the reader's eye went";
    EXPECT_TRUE(settled);
    EXPECT_LE(farthest, 3) << key;
    // Heights above it did change: its place in the column moved while it stayed on screen.
    EXPECT_GT(std::abs(window->column()->rowTop(key) - startTop), 10);
    EXPECT_TRUE(ConversationFixture::waitUntilPagesInViewDrawn(*window));
    saveScreenshot(window, "conversation-long-open-thread-middle");
}

// Narrowed while the reader is in the middle of a long open thread, every message shown lies on
// its row at the height its content takes at the new width, and the message read stays in view.
TEST(ConversationWindow, NarrowedEveryMessageLiesOnItsRow) {
    ConversationFixture fixture;
    ThreadWindow* window = openAllAndGoTo(fixture, 60, 0.5);
    ASSERT_NE(window, nullptr);
    window->resize(900, window->height());
    const auto settled = [&] {
        const auto views = window->messageViews();
        return ConversationFixture::pagesInViewShown(*window) &&
               std::all_of(views.begin(), views.end(), [](ThreadMessageView* view) {
                   return !view->isVisible() || (view->bodyWebView() && view->bodyWebView()->hasMeasured());
               });
    };
    ASSERT_TRUE(testing::runUntil(settled, 60000));
    const std::pair<ThreadMessageView*, int> top = viewAtTheTop(*window);
    ASSERT_NE(top.first, nullptr);
    const QPointer<ThreadMessageView> read = top.first;
    window->resize(560, window->height());
    const auto misplaced = [&] { return ConversationFixture::misplacedViews(*window); };
    // The pages measure themselves again at the new width, each on the engine's own schedule.
    EXPECT_TRUE(testing::runUntil([&] { return settled() && misplaced().empty(); }, 60000))
        << ::testing::PrintToString(misplaced());
    ASSERT_TRUE(read);
    const int y = read->mapTo(window->scrollArea()->viewport(), QPoint(0, 0)).y();
    EXPECT_LT(y, window->scrollArea()->viewport()->height());
    EXPECT_GT(y + read->height(), 0);
    EXPECT_TRUE(ConversationFixture::waitUntilPagesInViewDrawn(*window));
    saveScreenshot(window, "conversation-long-open-thread-narrowed");
}

// Before its web view is made, an open message holds about the height its page then shows: a
// guess from its text, not from the bytes of a page that is mostly its own stylesheet.
TEST(ConversationWindow, AWaitingPageHoldsAboutTheHeightItShows) {
    ConversationFixture fixture;
    fixture.addThread(2);
    fixture.addMessage("short", "Ann Lee", "ann@example.com", january,
                       "Message 1\n\nSome **text** and a link.\n");
    // Pictures take their room: a photo by its file's size, a newsletter's banner by its attributes.
    const auto picture = [](int width, int height) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(90, 140, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    };
    fixture.writeFile("attachments/t1/photo.png", picture(900, 600));
    fixture.writeFile("attachments/t1/banner.png", picture(1200, 600));
    fixture.addMessage("photo", "Ann Lee", "ann@example.com", january + day,
                       "From the trip:\n\n![The harbour](../attachments/t1/photo.png)\n\nSee you soon.\n");
    fixture.addMessage("newsletter", "News", "news@example.com", january + 2 * day,
                       "<html><body><table width=\"600\"><tr><td>"
                       "<img src=\"../attachments/t1/banner.png\" width=\"600\" height=\"300\" alt=\"\">"
                       "<h1>This week</h1><p>Three things we shipped, and one we did not.</p>"
                       "<p><img src=\"https://example.com/remote.png\" width=\"600\" height=\"200\"></p>"
                       "<p>Thanks for reading.</p></td></tr></table></body></html>",
                       "html");
    fixture.publish();
    ThreadGmailMessages gmail(fixture.state.state->signIn().gmailService(), fixture.state.state->workers());
    for (const MessageRecord& message : fixture.conversation.messages) {
        SCOPED_TRACE(message.messageId);
        ThreadMessageView view({*fixture.state.state, gmail, fixture.windows->web(), fixture.opener}, message,
                               fixture.mapping);
        view.setWebViewsOnDemand(true);
        view.setExpanded(true);
        view.resize(760, view.height());
        view.show();
        ASSERT_TRUE(testing::runUntil([&] { return view.waitsForWebView(); }, 60000));
        QApplication::processEvents();
        // What the column gives it at its width.
        const auto height = [&] {
            return view.hasHeightForWidth() ? view.heightForWidth(760) : view.sizeHint().height();
        };
        const int waiting = height();
        view.allowWebView();
        ASSERT_TRUE(testing::runUntil([&] { return view.bodyWebView() && view.bodyWebView()->hasMeasured(); },
                                      60000));
        const int shown = height();
        EXPECT_NEAR(waiting, shown, std::max(40, shown / 4));
    }
}

// An open message laid out again with nothing changed (its Gmail copy arrived) keeps its page as
// it is: never hidden, never served again, so the engine draws nothing anew.
TEST(ConversationWindow, AMessageLaidOutAgainUnchangedKeepsItsPage) {
    ConversationFixture fixture;
    const MessageRecord message = fixture.addMessage("m1", "Ann Lee", "ann@example.com", january,
                                                     "# Figures\n\nThe totals for October.\n");
    fixture.publish();
    ThreadGmailMessages gmail(fixture.state.state->signIn().gmailService(), fixture.state.state->workers());
    ThreadMessageView view({*fixture.state.state, gmail, fixture.windows->web(), fixture.opener}, message,
                           fixture.mapping);
    view.setExpanded(true);
    view.resize(760, 400);
    view.show();
    ASSERT_TRUE(testing::runUntil(
        [&] {
            return view.bodyWebView() && view.bodyWebView()->isVisible() && view.bodyWebView()->hasMeasured();
        },
        60000));
    FittingMessageWebView& page = *view.bodyWebView();
    const QUrl served = page.servedURL();
    const long requests = testing::servedRequests(fixture.windows->web(), served);
    int hidden = 0;
    struct HideCounter final : QObject {
        explicit HideCounter(int& count) : count_(count) {}
        bool eventFilter(QObject*, QEvent* event) override {
            count_ += event->type() == QEvent::Hide ? 1 : 0;
            return false;
        }
        int& count_;
    } counter(hidden);
    page.installEventFilter(&counter);
    Q_EMIT gmail.messageFetched(QString::fromStdString(message.messageId));
    QApplication::processEvents();
    page.removeEventFilter(&counter);
    EXPECT_EQ(hidden, 0);
    EXPECT_TRUE(page.isVisible());
    EXPECT_EQ(page.servedURL(), served);
    EXPECT_EQ(testing::servedRequests(fixture.windows->web(), served), requests);
    saveScreenshot(&view, "conversation-message-laid-out-again");
}

TEST(ConversationWindow, ShowsAnHtmlNewsletterAndOpensOnlyItsOwnAttachments) {
    ConversationFixture fixture("html");
    QImage logo(24, 24, QImage::Format_ARGB32);
    logo.fill(QColor("#f59e0b"));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    logo.save(&buffer, "PNG");
    const std::string png = encoded.toStdString();
    fixture.writeFile("attachments/t1/logo.png", png);
    fixture.writeFile("attachments/t1/report.pdf", "%PDF");
    fixture.writeFile("attachments/t1/page.html", "<script>evil()</script>");
    std::string stories;
    for (int index = 1; index <= 12; ++index) {
        stories +=
            "<h2 style=\"color:#1d4ed8;font-family:sans-serif\">Story " + std::to_string(index) +
            "</h2><p style=\"font-family:sans-serif;line-height:1.5\">The weekly digest of everything that "
            "happened on the project, with links to read more.</p>";
    }
    const std::string newsletter =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Weekly digest</title>"
        "<meta name=\"to\" content=\"me@example.com\">"
        "<meta name=\"attachments\" content=\"../attachments/t1/logo.png (image/png, " +
        std::to_string(png.size()) +
        " bytes)\">"
        "<meta name=\"attachments\" content=\"../attachments/t1/photo.png (image/png, 99 bytes)\">"
        "<meta name=\"attachments\" content=\"../attachments/t1/report.pdf (application/pdf, 4 bytes)\">"
        "<meta name=\"attachments\" content=\"../attachments/t1/page.html (text/html, 24 bytes)\">"
        "</head><body style=\"margin:0;background:#f4f4f5\"><table width=\"100%\" "
        "style=\"background:#111827\"><tr><td "
        "style=\"padding:24px;color:white;font:bold 22px sans-serif\"><img "
        "src=\"../attachments/t1/logo.png\" width=\"24\"> "
        "Weekly digest</td></tr></table><div style=\"padding:16px 24px\">" +
        stories + "<p><a href=\"https://example.com/unsubscribe\">Unsubscribe</a></p></div></body></html>";
    fixture.addMessage("n1", "Project News", "news@example.com", january, newsletter, "html");
    fixture.publish();
    ThreadWindow* window = fixture.open();
    ASSERT_TRUE(fixture.waitUntilShown(*window));
    ThreadMessageView* view = window->messageViews().front();
    ASSERT_EQ(view->load().state, State::loaded);
    ASSERT_TRUE(view->load().document->isHTML);
    ASSERT_EQ(view->load().document->images.size(), 1u);
    EXPECT_EQ(view->load().document->images.front().bytes, png);
    EXPECT_NE(view->load().document->page.find(pageImageURL(view->load().document->images.front().name)),
              std::string::npos);
    // The logo is in the body; the photo only in the head's list, so it stays a chip.
    const auto shown = view->shownAttachments();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "../attachments/t1/photo.png (image/png, 99 bytes)");
    QScrollBar* bar = window->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->bodyWebView()->contentHeight() > 900 && bar->maximum() > 0; }, 60000));
    EXPECT_EQ(view->bodyWebView()->height(), view->bodyWebView()->contentHeight());
    // The engine paints a resized page on its own schedule.
    ASSERT_TRUE(testing::waitUntilDrawnFitted(*view->bodyWebView()));
    saveScreenshot(window, "conversation-html-newsletter");
    // The sender's page is a card: its dark banner stops short of the rounded corner, which shows
    // the window's colour.
    EXPECT_TRUE(view->bodyWebView()->isFramed());
    const QImage card = view->bodyWebView()->grab().toImage();
    const QColor base = view->bodyWebView()->palette().color(QPalette::Base);
    EXPECT_EQ(QColor(card.pixel(0, 0)), base);
    EXPECT_EQ(QColor(card.pixel(card.width() - 1, 0)), base);
    EXPECT_LT(QColor(card.pixel(12, 12)).lightness(), 60);

    // Wheel events over the page scroll the conversation.
    const int before = bar->value();
    QWidget* target = view->bodyWebView()->focusProxy();
    ASSERT_NE(target, nullptr);
    QWheelEvent wheel(QPointF(50, 50), target->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -360),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    EXPECT_NE(bar->value(), before);

    const QString root = QString::fromStdString(messagePageRoot());
    view->openLink(QUrl(root + "messages/" + QString::number(january) + " [n1].html"));
    view->openLink(QUrl(root + "eml/x.eml"));
    view->openLink(QUrl(root + "attachments/t1/report.pdf"));
    view->openLink(QUrl(root + "attachments/t1/page.html"));
    view->openLink(QUrl(root + "attachments/t1/../../../etc/passwd"));
    view->openLink(QUrl("javascript:alert(1)"));
    view->openLink(QUrl("file:///etc/passwd"));
    view->openLink(QUrl("https://example.com/unsubscribe"));
    view->openLink(QUrl("mailto:news@example.com"));
    EXPECT_EQ(fixture.opener.openedFiles,
              QStringList{QString::fromStdString((fixture.output() / "attachments/t1/report.pdf").string())});
    EXPECT_EQ(fixture.opener.revealedFiles,
              QStringList{QString::fromStdString((fixture.output() / "attachments/t1/page.html").string())});
    EXPECT_EQ(fixture.opener.openedUrls,
              (QList<QUrl>{QUrl("https://example.com/unsubscribe"), QUrl("mailto:news@example.com")}));
}

TEST(ConversationWindow, ShowsWhatItCanOfBadFiles) {
    ConversationFixture fixture;
    fixture.addMessage("b1", "Ann Lee", "ann@example.com", january,
                       "---\nsubject: never closed\n\xff\xfe broken bytes");
    fixture.addMessage("b2", "Ann Lee", "ann@example.com", january + day, "x");
    fixture.addMessage("b3", "", "", january + 2 * day, "");
    std::filesystem::remove(fixture.output() / ("messages/" + std::to_string(january + day) + " [b2].md"));
    fixture.publish();
    ThreadWindow* window = fixture.open();
    window->toggleAll();
    ASSERT_TRUE(fixture.waitUntilShown(*window));
    const auto views = window->messageViews();
    EXPECT_EQ(views[0]->load().state, State::loaded);
    EXPECT_NE(views[0]->load().document->text.find("\uFFFD"), std::string::npos);
    EXPECT_EQ(views[1]->load().state, State::missing);
    EXPECT_EQ(views[2]->load().state, State::loaded);
    saveScreenshot(window, "conversation-bad-files");

    fixture.mapping.outputPath.reset();
    fixture.publish();
    ASSERT_TRUE(QTest::qWaitFor([&] { return views[0]->load().state == State::noFolder; }, 60000));
}

} // namespace
} // namespace corvane
