#include "tests/app/support/TestScreens.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

namespace corvane::testing {

namespace {

void pointAt(const QScreen* screen) {
    // The global position: each offscreen screen has a pointer of its own, the primary's is read.
    QCursor::setPos(screen->geometry().center());
}

std::string describe(const QRect& rect) {
    return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) +
           "×" + std::to_string(rect.height());
}

} // namespace

QByteArray offscreenPlatformWithTestScreens() {
    // Written out of the binary once, as a file the programs a test starts can read too.
    static const QTemporaryDir folder(QDir::tempPath() + "/corvane-test-screens-XXXXXX");
    static const QString path = [] {
        const QString written = folder.filePath("screens.json");
        if (!QFile::copy(":/corvane-tests/screens.json", written)) {
            qFatal("cannot write the test screens into %s", qPrintable(folder.path()));
        }
        return written;
    }();
    return "offscreen:configfile=" + QFile::encodeName(path);
}

QScreen* testScreen(const char* name) {
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == QLatin1String(name)) {
            return screen;
        }
    }
    return nullptr;
}

PointerOn::PointerOn(QScreen* screen) {
    pointAt(screen);
}

PointerOn::~PointerOn() {
    pointAt(QGuiApplication::primaryScreen());
}

std::string placementFailure(const QWidget* window, const QScreen* screen) {
    const std::string name = window->metaObject()->className();
    if (window->screen() != screen) {
        return name + " opened on " + window->screen()->name().toStdString() + ", not on " +
               screen->name().toStdString();
    }
    const QRect free = screen->availableGeometry();
    if (!free.contains(window->frameGeometry())) {
        return name + " at " + describe(window->frameGeometry()) + " is not inside " + describe(free);
    }
    return {};
}

} // namespace corvane::testing
