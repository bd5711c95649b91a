#include "app/ui/kit/WindowKeys.h"

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace corvane {

namespace {

// Sees the Esc presses that reach the window itself: a key a child accepts never propagates
// up to it.
class EscapeCloses final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                if (auto* window = qobject_cast<QWidget*>(watched)) {
                    window->close();
                    return true;
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

QList<QKeySequence> closeWindowKeys() {
    // Spelled out as well: the standard keys depend on the platform theme, and some have none.
    QList<QKeySequence> keys{QKeySequence(Qt::CTRL | Qt::Key_W)};
    for (const QKeySequence& key : QKeySequence::keyBindings(QKeySequence::Close)) {
        if (!keys.contains(key)) {
            keys.append(key);
        }
    }
    return keys;
}

} // namespace

void installWindowKeys(QWidget* window, bool escapeCloses) {
    auto* close = new QAction(QObject::tr("Close Window"), window);
    close->setObjectName("closeWindowAction");
    close->setShortcuts(closeWindowKeys());
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
    if (escapeCloses) {
        window->installEventFilter(new EscapeCloses(window));
    }
}

bool isCloseWindowKey(const QKeyEvent& key) {
    return closeWindowKeys().contains(QKeySequence(key.keyCombination()));
}

} // namespace corvane
