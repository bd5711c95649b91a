#include "app/ui/kit/ThemeIcon.h"

#include <QStandardPaths>
#include <QStringList>

namespace corvane {

QIcon themeIcon(const QString& name, const QIcon& fallback) {
    if (QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    return QIcon::fromTheme(name + "-symbolic", fallback);
}

void useFallbackIconTheme() {
    // Without a desktop platform theme Qt looks only in its resources; add the data folders.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons",
                                                           QStandardPaths::LocateDirectory)) {
        if (!paths.contains(folder)) {
            paths.append(folder);
        }
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName("Adwaita");
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
        QIcon::setThemeName("Adwaita");
    }
}

} // namespace corvane
