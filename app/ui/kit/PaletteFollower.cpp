#include "app/ui/kit/PaletteFollower.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace corvane {

namespace {

class PaletteFollower final : public QObject {
public:
    PaletteFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget), widget_(widget), apply_(std::move(apply)) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && !applying_ && !pending_ &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)) {
            pending_ = true;
            QMetaObject::invokeMethod(this, &PaletteFollower::run, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void run() {
        pending_ = false;
        if (!widget_) {
            return;
        }
        // Whatever `apply` changes of the palette is not a change to follow again.
        applying_ = true;
        apply_();
        applying_ = false;
    }

    QPointer<QWidget> widget_;
    std::function<void()> apply_;
    bool applying_ = false;
    bool pending_ = false;
};

} // namespace

void followPalette(QWidget* widget, std::function<void()> apply) {
    apply();
    new PaletteFollower(widget, std::move(apply));
}

void showSymbol(QLabel* label, const QIcon& icon, QSize size, QIcon::Mode mode) {
    followPalette(label, [label, icon, size, mode] { label->setPixmap(icon.pixmap(size, mode)); });
}

} // namespace corvane
