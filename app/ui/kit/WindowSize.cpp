#include "app/ui/kit/WindowSize.h"

#include "app/state/AppSettings.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <optional>

namespace corvane {
namespace {

// A window about to open has not been framed by the window manager yet, so its frame is unknown:
// room for a usual title bar and border.
constexpr QMargins typicalFrame(4, 40, 4, 4);

QScreen* screenForNewWindow(QWidget* window) {
    if (QScreen* pointed = QGuiApplication::screenAt(QCursor::pos())) {
        return pointed;
    }
    return window->screen();
}

class WindowSizeMemory final : public QObject {
public:
    WindowSizeMemory(QWidget* window, AppSettings& settings, const QString& kind, QSize preferred)
        : QObject(window), window_(window), settings_(&settings), kind_(kind), preferred_(preferred) {
        window->installEventFilter(this);
    }

    // A window that is never closed (quitting) keeps its size too.
    ~WindowSizeMemory() override { store(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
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
        const QRect available = screen->availableGeometry();
        const QRect room = available - typicalFrame;
        const QSize wanted = settings_->windowSize(kind_).value_or(preferred_);
        // A minimum larger than the screen wins: the window still opens, at the top-left.
        fittedSize_ = wanted.boundedTo(room.size()).expandedTo(window_->minimumSize());
        window_->resize(fittedSize_);
        // What moves is the frame's top-left.
        const QSize free = room.size() - fittedSize_;
        window_->move(available.left() + std::max(0, free.width() / 2),
                      available.top() + std::max(0, free.height() / 2));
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
    QSize fittedSize_;
    std::optional<QSize> given_;
};

} // namespace

void fitToScreen(QWidget* window, AppSettings& settings, const QString& kind, QSize preferred) {
    new WindowSizeMemory(window, settings, kind, preferred);
}

} // namespace corvane
