#include "app/ui/kit/WindowSize.h"

#include "app/state/AppSettings.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <optional>

namespace corvane {
namespace {

// A window about to open has not been framed by the window manager yet, so its frame is unknown:
// room for a usual title bar and border until the real frame is known.
constexpr QMargins typicalFrame(4, 40, 4, 4);

QScreen* screenForNewWindow(QWidget* window) {
    if (QScreen* pointed = QGuiApplication::screenAt(QCursor::pos())) {
        return pointed;
    }
    return window->screen();
}

class WindowSizeMemory final : public QObject {
public:
    WindowSizeMemory(QWidget* window, AppSettings* settings, const QString& kind, QSize preferred)
        : QObject(window), window_(window), settings_(settings), kind_(kind), preferred_(preferred) {
        window->installEventFilter(this);
    }

    // A window that is never closed (quitting) keeps its size too.
    ~WindowSizeMemory() override { store(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (handle_ && watched == handle_) {
            // By its first exposure the window manager has framed the window: its frame is known.
            if (event->type() == QEvent::Expose && handle_->isExposed()) {
                handle_->removeEventFilter(this);
                handle_.clear();
                fitFrame();
            }
            return false;
        }
        if (watched != window_) {
            return false;
        }
        if (event->type() == QEvent::Show && !fitted_) {
            fit();
        } else if (event->type() == QEvent::Resize && fitted_ && window_->isVisible() &&
                   !(window_->windowState() &
                     (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
            // Sizes the user gives; the one given on opening is not theirs.
            const QSize size = static_cast<QResizeEvent*>(event)->size();
            if (size != fittedSize_) {
                given_ = size;
            }
        } else if (event->type() == QEvent::Hide) {
            store();
        }
        return false;
    }

private:
    void fit() {
        fitted_ = true;
        QScreen* screen = screenForNewWindow(window_);
        window_->setScreen(screen);
        const QSize wanted = settings_ ? settings_->windowSize(kind_).value_or(preferred_) : preferred_;
        // Before it is framed, a window's position is its own area's.
        place(fittedClientRect(screen->availableGeometry(), typicalFrame, wanted, window_->minimumSize()),
              {});
        handle_ = window_->windowHandle();
        if (handle_) {
            handle_->installEventFilter(this);
        }
    }

    // The real frame may be larger than the one guessed: the window moves in and, when it must,
    // shrinks, so that its title bar and edges are on the screen.
    void fitFrame() {
        const QRect frame = window_->frameGeometry();
        const QRect client = window_->geometry();
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(),
                               frame.right() - client.right(), frame.bottom() - client.bottom());
        const QRect available = window_->screen()->availableGeometry();
        if (margins.isNull() || available.contains(frame)) {
            return;
        }
        place(fittedClientRect(available, margins, client.size(), window_->minimumSize()), margins);
    }

    // Once it is framed, a window's position is its frame's.
    void place(const QRect& client, const QMargins& frame) {
        fittedSize_ = client.size();
        window_->resize(client.size());
        window_->move(client.topLeft() - QPoint(frame.left(), frame.top()));
    }

    void store() {
        if (given_ && settings_) {
            settings_->setWindowSize(kind_, *given_);
        }
        given_.reset();
    }

    QWidget* window_;
    QPointer<AppSettings> settings_;
    QString kind_;
    QSize preferred_;
    bool fitted_ = false;
    // The window's native window until its frame is known.
    QPointer<QWindow> handle_;
    QSize fittedSize_;
    std::optional<QSize> given_;
};

} // namespace

QRect fittedClientRect(const QRect& available, const QMargins& frame, QSize wanted, QSize minimum) {
    const QRect room = available - frame;
    const QSize size = wanted.boundedTo(room.size()).expandedTo(minimum);
    const QSize free = room.size() - size;
    return {QPoint(room.left() + std::max(0, free.width() / 2), room.top() + std::max(0, free.height() / 2)),
            size};
}

void fitToScreen(QWidget* window, AppSettings& settings, const QString& kind, QSize preferred) {
    new WindowSizeMemory(window, &settings, kind, preferred);
}

void fitToScreen(QWidget* window, QSize preferred) {
    new WindowSizeMemory(window, nullptr, QString(), preferred);
}

} // namespace corvane
