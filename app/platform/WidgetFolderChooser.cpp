#include "app/platform/WidgetFolderChooser.h"

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStyle>

#include <memory>

namespace corvane {

namespace {

// Icons and kinds from what the listing already knows (folder, file, link), never from a file's
// contents: reading a file to sniff its type opens it, and closing any descriptor of the
// database's files drops every lock SQLite holds on them.
class ListingIconProvider final : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override {
        return QApplication::style()->standardIcon(type == Folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    }
    QIcon icon(const QFileInfo& info) const override {
        if (info.isSymLink()) {
            return QApplication::style()->standardIcon(info.isDir() ? QStyle::SP_DirLinkIcon
                                                                    : QStyle::SP_FileLinkIcon);
        }
        return icon(info.isDir() ? Folder : File);
    }
    QString type(const QFileInfo& info) const override {
        return info.isDir() ? QObject::tr("Folder") : QObject::tr("File");
    }
};

} // namespace

void WidgetFolderChooser::begin(const OpenPanel& panel, Completion done) {
    auto* dialog = new QFileDialog(parent_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Always Qt's own panel: a platform dialog running in this process (the GTK one) sniffs and
    // thumbnails the files it lists, the storage root's database files among them.
    QFileDialog::Options options =
        QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons;
    // Shared by every panel and kept to the end of the process: a panel's listing thread may
    // still ask it while the panel goes.
    static ListingIconProvider icons;
    dialog->setIconProvider(&icons);
    if (!panel.canCreateDirectories) {
        options |= QFileDialog::ReadOnly;
    }
    if (panel.canChooseDirectories && !panel.canChooseFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        options |= QFileDialog::ShowDirsOnly;
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!panel.nameFilters.isEmpty()) {
            dialog->setNameFilters(panel.nameFilters);
        }
    }
    dialog->setOptions(options);
    // With no folder given the panel would open in the program's working directory.
    dialog->setDirectory(panel.directory ? QString::fromStdString(panel.directory->string())
                                         : QDir::homePath());
    dialog->setWindowTitle(panel.message);
    if (!panel.prompt.isEmpty()) {
        dialog->setLabelText(QFileDialog::Accept, panel.prompt);
    }
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done, answered](int result) {
        if (*answered) {
            return;
        }
        *answered = true;
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            done(std::filesystem::path(files.first().toStdString()));
        } else {
            done(std::nullopt);
        }
    });
    // show(), not open(): open() makes the panel window-modal, and the application must stay
    // usable while a panel waits for the user.
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace corvane
