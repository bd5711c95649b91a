/*
 * Keeps one view mode in QSettings and turns modes into their stored words and button titles. The
 * constructor finds the mode by comparing the stored word with rawValue, so reading and writing
 * share one spelling.
 */
#include "app/ui/conversation/ThreadViewMode.h"

#include "app/state/AppSettings.h"

#include <QSettings>

namespace corvane {
namespace {

QSettings settings() {
    return QSettings(AppSettings::organisationName, AppSettings::applicationName);
}

} // namespace

// ThreadWindow also builds its row kinds from these words, so they serve as keys as well as stored
// values.
QString rawValue(ThreadViewMode mode) {
    switch (mode) {
    case ThreadViewMode::rendered:
        return QStringLiteral("rendered");
    case ThreadViewMode::raw:
        return QStringLiteral("raw");
    case ThreadViewMode::original:
        return QStringLiteral("original");
    }
    return QStringLiteral("rendered");
}

QString title(ThreadViewMode mode) {
    switch (mode) {
    case ThreadViewMode::rendered:
        return QObject::tr("Rendered");
    case ThreadViewMode::raw:
        return QObject::tr("Raw");
    case ThreadViewMode::original:
        return QObject::tr("Original");
    }
    return {};
}

ThreadViewModeStore::ThreadViewModeStore(QObject* parent) : QObject(parent), mode_(ThreadViewMode::rendered) {
    const QString stored = settings().value(settingsKey).toString();
    for (ThreadViewMode mode : {ThreadViewMode::rendered, ThreadViewMode::raw, ThreadViewMode::original}) {
        // A missing or unknown word matches no mode and leaves the rendered mode set above.
        if (stored == rawValue(mode)) {
            mode_ = mode;
        }
    }
}

void ThreadViewModeStore::setMode(ThreadViewMode mode) {
    // Choosing the current mode again writes nothing and emits nothing, so no window rebuilds its
    // column for it.
    if (mode == mode_) {
        return;
    }
    mode_ = mode;
    settings().setValue(settingsKey, rawValue(mode));
    Q_EMIT modeChanged(mode);
}

} // namespace corvane
