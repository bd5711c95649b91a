// The message file preview: shown by a toggle, closed by Space, Escape or Ctrl+W, the folder access
// released exactly once per file, and the focus given back.
#include "app/ui/conversation/MessageFilePreview.h"

#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/MessageFilePreviewPanel.h"
#include "app/ui/conversation/MessageWebPage.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "app/ui/kit/WindowKeys.h"
#include "tests/app/support/Screenshot.h"
#include "tests/app/support/StateTestFixture.h"
#include "tests/app/support/TestScreens.h"
#include "tests/app/ui/conversation/WebViewTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>

namespace corvane {
namespace {

// Drives the preview against a real host window and real files in a temporary folder. A test
// toggles a file, waits for the page to load, closes the preview by key, by a second toggle, by
// endPreview or by destruction, and then reads a counter that the release callback raised. The
// counter shows whether the folder access was given back exactly once, neither leaked nor released
// twice. The constructor leaves the host active with its line edit focused, so that a test can
// check where the focus goes after closing.
class MessageFilePreviewTest : public ::testing::Test {
protected:
    MessageFilePreviewTest() {
        std::filesystem::create_directories(folder.path() / "messages");
        // The Markdown file opens with a front matter block, so its page is built from a file with
        // both metadata and body; b.html below covers the HTML kind.
        std::ofstream(folder.path() / "messages/a.md")
            << "---\nsubject: Lunch\n---\n# Lunch on Friday\n\nShall we try the **new place**?\n\n- noon\n- "
               "1 pm\n";
        std::ofstream(folder.path() / "messages/b.html")
            << "<html><head></head><body><p>Second file</p></body></html>";
        host.resize(400, 300);
        auto* layout = new QVBoxLayout(&host);
        field = new QLineEdit(&host);
        layout->addWidget(field);
        host.show();
        host.activateWindow();
        (void)QTest::qWaitForWindowActive(&host);
        field->setFocus();
    }

    // The callback holds a reference to the counter, so the counter must be declared before the
    // preview that may still call it from its destructor.
    std::function<void()> release(int& count) {
        return [&count] { ++count; };
    }

    // Members are destroyed in reverse order: the host with its child widgets first, then the web
    // profile, then the folder. Previews are locals of the test bodies, so they are gone before
    // any of these.
    testing::TemporaryDirectory folder;
    MessageWebProfile web;
    QWidget host;
    QLineEdit* field;
};

TEST_F(MessageFilePreviewTest, ShowsTheFileAndClosesOnSpaceOrEscape) {
    MessageFilePreview preview(web, &host);
    // Focus arrives through the event loop. Without this wait the preview could open before the
    // field has the focus, and the check that it comes back would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 60000));
    int first = 0;
    preview.toggle(folder.path() / "messages/a.md", folder.path(), release(first));
    ASSERT_TRUE(preview.isShowing());
    EXPECT_EQ(preview.itemCount(), 1);
    EXPECT_EQ(preview.window()->windowTitle(), "a.md");
    // The web view is reached only after toggle has shown the file, so the spy starts here and
    // relies on the load finishing later, in the event loop that wait runs.
    QSignalSpy loaded(preview.webView(), &FittingMessageWebView::pageLoaded);
    ASSERT_TRUE(loaded.wait(60000));
    ASSERT_TRUE(testing::waitUntilDrawn(*preview.webView()->messagePage()));
    testing::saveScreenshot(preview.window(), "conversation-file-preview");
    // The access must last as long as the page is showing, even after loading has finished.
    EXPECT_EQ(first, 0);
    QTest::keyClick(preview.window(), Qt::Key_Space);
    EXPECT_FALSE(preview.isShowing());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(preview.itemCount(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }, 60000));

    int second = 0;
    preview.toggle(folder.path() / "messages/b.html", folder.path(), release(second));
    ASSERT_TRUE(preview.isShowing());
    QTest::keyClick(preview.window(), Qt::Key_Escape);
    EXPECT_FALSE(preview.isShowing());
    EXPECT_EQ(second, 1);
    // Closing the second file must not run the first file's callback again: the count stays at 1.
    EXPECT_EQ(first, 1);
}

TEST_F(MessageFilePreviewTest, ShowsTheFilesLocalImages) {
    std::filesystem::create_directories(folder.path() / "attachments/t1");
    std::ofstream(folder.path() / "attachments/t1/logo.png", std::ios::binary) << testing::pngImage(Qt::red);
    // The link climbs out of messages/ to attachments/t1/logo.png, which is still inside the
    // folder given to toggle as the second argument.
    std::ofstream(folder.path() / "messages/c.md") << "# Logo\n\n![logo](../attachments/t1/logo.png)\n";
    MessageFilePreview preview(web, &host);
    preview.toggle(folder.path() / "messages/c.md", folder.path(), [] {});
    ASSERT_TRUE(preview.isShowing());
    QSignalSpy loaded(preview.webView(), &FittingMessageWebView::pageLoaded);
    ASSERT_TRUE(loaded.wait(60000));
    MessageWebPage& page = *preview.webView()->messagePage();
    // A browser reports a naturalWidth of 0 for an image it could not load, so 40 proves that the
    // picture was read and decoded, not just that the tag exists.
    EXPECT_TRUE(testing::waitUntil(
        [&] { return testing::evaluate(page, "document.images[0].naturalWidth").toInt() == 40; },
        testing::engineTimeout));
    ASSERT_TRUE(testing::waitUntilDrawn(page));
    testing::saveScreenshot(preview.window(), "conversation-file-preview-image");
}

// The window beneath has its own Ctrl+W, in context too while the preview (a tool window of it) is
// active: Ctrl+W closes the preview alone.
TEST_F(MessageFilePreviewTest, CtrlWClosesThePreviewAndNotTheWindowBeneath) {
    installWindowKeys(&host, false);
    MessageFilePreview preview(web, &host);
    int released = 0;
    preview.toggle(folder.path() / "messages/a.md", folder.path(), release(released));
    ASSERT_TRUE(preview.isShowing());
    ASSERT_TRUE(QTest::qWaitForWindowActive(preview.window()));
    // isAncestorOf does not count a widget as its own ancestor, so focus on the preview window
    // itself is tested separately. The null check covers the moments when nothing has the focus.
    const auto inPreview = [&] {
        QWidget* focused = QApplication::focusWidget();
        return focused && (focused == preview.window() || preview.window()->isAncestorOf(focused));
    };
    ASSERT_TRUE(QTest::qWaitFor(inPreview, 60000));
    // The key goes to the focused widget, as a real key press would, so that shortcut handling
    // decides between the two windows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_FALSE(preview.isShowing());
    EXPECT_EQ(released, 1);
    EXPECT_TRUE(host.isVisible());
}

// The preview opens at its size where there is room, and whole inside a small screen.
TEST_F(MessageFilePreviewTest, OpensInsideItsScreen) {
    for (const char* name : {"desktop", "laptop-1280x720", "scaled-1600x1000-at-200"}) {
        SCOPED_TRACE(name);
        QScreen* screen = testing::testScreen(name);
        ASSERT_NE(screen, nullptr);
        // Space pressed in a window on that screen, the pointer there too.
        testing::PointerOn pointer(screen);
        // The host is moved before the preview is made, so both the parent window and the pointer
        // point to the screen under test.
        host.move(screen->availableGeometry().topLeft() + QPoint(40, 40));
        MessageFilePreview preview(web, &host);
        preview.toggle(folder.path() / "messages/a.md", folder.path(), [] {});
        QSignalSpy loaded(preview.webView(), &FittingMessageWebView::pageLoaded);
        ASSERT_TRUE(loaded.wait(60000));
        ASSERT_TRUE(testing::waitUntilDrawn(*preview.webView()->messagePage()));
        EXPECT_EQ(testing::placementFailure(preview.window(), screen), "");
        // The full size is expected only above 800 pixels of available height; at 800 or less,
        // only the placement check applies.
        if (screen->availableGeometry().height() > 800) {
            EXPECT_EQ(preview.window()->size(), QSize(720, 640));
        }
        testing::saveScreenshot(preview.window(), QStringLiteral("size-file-preview-%1").arg(name));
    }
}

TEST_F(MessageFilePreviewTest, ReleasesEveryAccessExactlyOnce) {
    MessageFilePreview preview(web, &host);
    int shown = 0;
    int whileShowing = 0;
    preview.toggle(folder.path() / "messages/a.md", folder.path(), release(shown));
    // A toggle while the preview shows closes it; its own access is not kept.
    preview.toggle(folder.path() / "messages/b.html", folder.path(), release(whileShowing));
    EXPECT_EQ(whileShowing, 1);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(preview.isShowing());

    // This parent is never shown, so the preview does not open, yet the access handed to it must
    // still be released, and before toggle returns.
    QWidget hidden;
    MessageFilePreview orphan(web, &hidden);
    int notShown = 0;
    orphan.toggle(folder.path() / "messages/a.md", folder.path(), release(notShown));
    EXPECT_EQ(notShown, 1);
    EXPECT_FALSE(orphan.isShowing());

    int kept = 0;
    {
        // The inner scope destroys the preview while it is still showing, which must release the
        // access too.
        MessageFilePreview closing(web, &host);
        closing.toggle(folder.path() / "messages/a.md", folder.path(), release(kept));
    }
    EXPECT_EQ(kept, 1);
}

TEST_F(MessageFilePreviewTest, TheMailColumnsPanelTogglesWithOrWithoutARelease) {
    MessageFilePreviewPanel panel(web, &host, folder.path());
    // The mail column has no folder access to release and passes none.
    panel.toggle(folder.path() / "messages/../messages/a.md", {});
    ASSERT_TRUE(panel.preview().isShowing());
    // The item is kept in normal form: "messages/../messages/a.md" is reported as "messages/a.md".
    EXPECT_EQ(panel.preview().item(), (folder.path() / "messages/a.md").lexically_normal());
    QSignalSpy loaded(panel.preview().webView(), &FittingMessageWebView::pageLoaded);
    ASSERT_TRUE(loaded.wait(60000));
    panel.toggle(folder.path() / "messages/a.md", {});
    EXPECT_FALSE(panel.preview().isShowing()) << "Space again closes it";

    int released = 0;
    // The same panel opens again after closing, this time with a callback, which endPreview must
    // run once just as the keys do.
    panel.toggle(folder.path() / "messages/b.html", release(released));
    ASSERT_TRUE(panel.preview().isShowing());
    panel.preview().endPreview();
    EXPECT_EQ(released, 1);
}

} // namespace
} // namespace corvane
