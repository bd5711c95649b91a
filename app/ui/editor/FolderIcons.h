#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <map>

namespace corvane {

class WorkerPool;

// The icons of output folders, by path, for the life of the process. The folder's icon name is
// read off the GUI thread; the icon itself is made on it.
class FolderIcons final : public QObject {
    Q_OBJECT
public:
    explicit FolderIcons(WorkerPool& workers, QObject* parent = nullptr)
        : QObject(parent), workers_(workers) {}

    static QIcon genericFolder();
    // The cached icon; none until `load` has finished for the path.
    std::optional<QIcon> icon(const QString& path) const;
    // Reads the icon once per path; `loaded` follows.
    void load(const QString& path);

Q_SIGNALS:
    void loaded(const QString& path);

private:
    WorkerPool& workers_;
    std::map<QString, QIcon> icons_;
};

} // namespace corvane
