#include "app/ui/editor/FolderIcons.h"

#include "app/state/WorkerPool.h"
#include "app/ui/kit/ThemeIcon.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QPointer>
#include <QStyle>

namespace corvane {

QIcon FolderIcons::genericFolder() {
    return themeIcon(QStringLiteral("folder"), QApplication::style()->standardIcon(QStyle::SP_DirIcon));
}

std::optional<QIcon> FolderIcons::icon(const QString& path) const {
    const auto found = icons_.find(path);
    return found == icons_.end() ? std::nullopt : std::optional(found->second);
}

void FolderIcons::load(const QString& path) {
    if (path.isEmpty() || icons_.contains(path)) {
        return;
    }
    [](QPointer<FolderIcons> self, WorkerPool& workers, QString path) -> QCoro::Task<> {
        auto read = workers.run([path] { return QMimeDatabase().mimeTypeForFile(path).iconName(); });
        const QString name = co_await std::move(read);
        if (!self) {
            co_return;
        }
        QIcon icon = themeIcon(name, genericFolder());
        self->icons_[path] = icon;
        Q_EMIT self->loaded(path);
    }(QPointer<FolderIcons>(this), workers_, path);
}

} // namespace corvane
