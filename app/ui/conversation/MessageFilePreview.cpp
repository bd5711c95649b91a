/*
 * Turns a message file into a web page in a reusable tool window and ties the file's access
 * closure to the time it is on display. A toggle either closes the window or stores the file as
 * the current item, and the page is then loaded relative to a folder and handed to the web view.
 * Closing by key, by toggle or by the window itself all meet in the event filter, which sees the
 * Close event and ends the preview. The stored item and the remembered focus widget are the state
 * these steps share, so both must be set before the window is shown.
 */
#include "app/ui/conversation/MessageFilePreview.h"

#include "app/ui/conversation/FittingMessageWebView.h"
#include "app/ui/conversation/page/MessageFileLoad.h"
#include "app/ui/conversation/page/MessagePage.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/WindowKeys.h"
#include "app/ui/kit/WindowSize.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

MessageFilePreview::MessageFilePreview(MessageWebProfile& web, QWidget* anchor, QObject* parent)
    : QObject(parent), web_(web), anchor_(anchor) {}

MessageFilePreview::~MessageFilePreview() {
    // The filters come off before the window is deleted, so its last events no longer reach this
    // object. When the anchor's window has already destroyed it, the guarded pointer is null and
    // the raw view pointer is left alone.
    if (window_) {
        window_->removeEventFilter(this);
        webViewObject_->removeEventFilter(this);
    }
    // Releases the access directly, without endPreview, so destruction does not move the focus.
    if (item_) {
        item_->stopAccessing();
        item_.reset();
    }
    delete window_;
}

bool MessageFilePreview::isShowing() const {
    return window_ && window_->isVisible();
}

std::optional<std::filesystem::path> MessageFilePreview::item() const {
    return item_ ? std::optional<std::filesystem::path>(item_->file) : std::nullopt;
}

// While a preview shows, any file passed in closes it, even a different one. The new closure then
// runs here, and the shown file's closure runs when the Close event reaches the event filter.
void MessageFilePreview::toggle(const std::filesystem::path& file, const std::filesystem::path& folder,
                                std::function<void()> stopAccessing) {
    if (isShowing()) {
        stopAccessing();
        window_->close();
        return;
    }
    if (!anchor_ || !anchor_->window() || !anchor_->window()->isVisible()) {
        stopAccessing();
        return;
    }
    // An item is still held here if the window went out of sight without a Close event, so its
    // access ends before it is replaced.
    if (item_) {
        item_->stopAccessing();
    }
    item_ = Item{file, std::move(stopAccessing)};
    // Read before show(), which moves the focus to the preview window.
    previousFocus_ = QApplication::focusWidget();
    show(*item_, folder);
}

void MessageFilePreview::show(const Item& item, const std::filesystem::path& folder) {
    // Built on first use and kept, since closing only hides it. It is a child of the anchor's
    // window, so if that window destroys it the pointer turns null and the next call builds
    // another.
    if (!window_) {
        window_ = new QWidget(anchor_->window(), Qt::Tool);
        window_->setAttribute(Qt::WA_DeleteOnClose, false);
        fitToScreen(window_, QSize(720, 640));
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        webView_ = new FittingMessageWebView(web_, FittingMessageWebView::Sizing::scrolling, window_);
        layout->addWidget(webView_);
        webViewObject_ = webView_;
        // The page carries the palette's colours: a change shows it again in the new ones.
        followPalette(window_, [this] {
            // A hidden window needs no reload, because the next toggle reads the palette afresh.
            if (item_ && window_->isVisible()) {
                showPage(*item_, shownFolder_);
            }
        });
        window_->installEventFilter(this);
        webView_->installEventFilter(this);
        // The view's focus proxy receives the keys typed into the page, so it is watched too. It
        // may not exist yet; the event filter then catches it when the view gains a child.
        if (webView_->focusProxy()) {
            webView_->focusProxy()->installEventFilter(this);
        }
    }
    window_->setWindowTitle(QString::fromStdString(item.file.filename().string()));
    shownFolder_ = folder;
    showPage(item, folder);
    window_->show();
    window_->raise();
    window_->activateWindow();
    window_->setFocus();
}

void MessageFilePreview::showPage(const Item& item, const std::filesystem::path& folder) {
    // Worked out from the text of the paths alone: /out/2024/a.md in /out gives 2024/a.md, with
    // forward slashes so that it also fits in a URL.
    const std::string relative = item.file.lexically_relative(folder).generic_string();
    const MessageFileLoad load = MessageFileLoad::load(folder.string(), std::nullopt, relative);
    std::string page;
    std::vector<PageImage> images;
    if (load.state == MessageFileLoad::State::loaded) {
        images = load.document->images;
        page = load.document->isHTML
                   ? withPageColorsForMessageHTML(load.document->page, pageColors(window_->palette()))
                   : withPageColorsForOwnPage(load.document->page, pageColors(window_->palette()));
    } else {
        // A failed load still yields a page, so the window shows the reason instead of the
        // previous file.
        page = std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\">") +
               std::string(contentPolicyMeta) +
               "</head><body style=\"font: 13px sans-serif; padding: 24px\">" +
               (load.state == MessageFileLoad::State::missing ? "This email’s file isn’t in the folder."
                                                              : "Can’t read the file") +
               "</body></html>";
        page = withPageColorsForMessageHTML(page, pageColors(window_->palette()));
    }
    webView_->setTransparent(false);
    webView_->setPage(page, QUrl(QString::fromStdString(messagePageBaseURL(relative))), images);
}

// Calling it again does nothing, since both the item and the remembered focus are cleared.
void MessageFilePreview::endPreview() {
    if (item_) {
        // The closure is moved out and the item dropped before the call, so code reached from the
        // closure already finds no item.
        auto stop = std::move(item_->stopAccessing);
        item_.reset();
        stop();
    }
    if (previousFocus_ && anchor_ && anchor_->window()) {
        anchor_->window()->activateWindow();
        previousFocus_->setFocus();
    }
    previousFocus_.clear();
}

bool MessageFilePreview::eventFilter(QObject* watched, QEvent* event) {
    // Space, Esc and the keys that close every window close it. Those are taken before they become
    // a shortcut: the window beneath has its own Ctrl+W, in context too while this one is active.
    if (event->type() == QEvent::ShortcutOverride && isCloseWindowKey(*static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which the next
        // branch uses to close the window.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space || key->key() == Qt::Key_Escape || isCloseWindowKey(*key)) {
            window_->close();
            return true;
        }
    }
    // The event is passed on afterwards, so the window still closes.
    if (watched == window_ && event->type() == QEvent::Close) {
        endPreview();
    }
    if (watched == webViewObject_ && event->type() == QEvent::ChildAdded && webView_->focusProxy()) {
        // Installing the same filter again only moves it to the front, so repeated child events do
        // not cause double handling.
        webView_->focusProxy()->installEventFilter(this);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
