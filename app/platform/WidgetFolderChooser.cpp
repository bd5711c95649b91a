#include "app/platform/WidgetFolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QStandardPaths>

#include <memory>

namespace corvane {

void WidgetFolderChooser::begin(const OpenPanel& panel, Completion done) {
    auto* dialog = new QFileDialog(parent_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    const bool platformDialog = QGuiApplication::platformName() != QLatin1String("offscreen") &&
                                QGuiApplication::platformName() != QLatin1String("minimal");
    QFileDialog::Options options;
    if (!platformDialog) {
        options |= QFileDialog::DontUseNativeDialog;
    }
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
