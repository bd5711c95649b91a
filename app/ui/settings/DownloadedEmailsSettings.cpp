/*
 * Shows how much space the downloads take and removes them once the user confirms. Downloads
 * signals a new size, and showSize then reads it and updates both the label and the button.
 * Confirming just starts the removal and leaves the row alone. While a confirmation is open,
 * confirmation_ points to it and blocks a second one. The LaunchStatus is held by reference and
 * must outlive the widget.
 */
#include "app/ui/settings/DownloadedEmailsSettings.h"

#include "app/actions/SmartFolderActions.h"
#include "app/actions/UserActions.h"
#include "app/state/LaunchStatus.h"
#include "app/ui/kit/Design.h"
#include "app/ui/settings/SettingsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

DownloadedEmailsSettings::DownloadedEmailsSettings(LaunchStatus& launchStatus, QWidget* parent)
    : QWidget(parent), launchStatus_(launchStatus) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(tr("Downloaded emails"), this));
    row->addStretch();
    size_ = new QLabel(this);
    size_->setObjectName("downloadedSize");
    Design::useSecondaryText(size_);
    row->addWidget(size_);
    remove_ = new QPushButton(tr("Remove…"), this);
    remove_->setObjectName("removeDownloads");
    remove_->setToolTip(tr("Remove the downloaded emails; they’re downloaded again when needed"));
    connect(remove_, &QPushButton::clicked, this, &DownloadedEmailsSettings::confirmRemoval);
    row->addWidget(remove_);
    layout->addLayout(row);
    layout->addWidget(
        makeCaption(tr("Kept so emails open quickly. They’re downloaded again when needed."), this));
    connect(&launchStatus_.downloads(), &Downloads::downloadedBytesChanged, this,
            &DownloadedEmailsSettings::showSize);
    // The signal reports later changes, so the first size has to be read here.
    showSize();
}

// SI units count in thousands: 1,500,000 bytes is 1.5 MB, with the locale's decimal sign.
QString DownloadedEmailsSettings::formattedSize(std::int64_t bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QString DownloadedEmailsSettings::sizeText(std::int64_t bytes) {
    return bytes > 0 ? formattedSize(bytes) : tr("None");
}

void DownloadedEmailsSettings::showSize() {
    const std::int64_t bytes = launchStatus_.downloads().downloadedBytes();
    size_->setText(sizeText(bytes));
    // The same test as in sizeText, so the button is disabled exactly when the label reads "None".
    remove_->setEnabled(bytes > 0);
}

// The size in the question is read once on opening and doesn't follow later changes.
void DownloadedEmailsSettings::confirmRemoval() {
    if (confirmation_) {
        return;
    }
    confirmation_ = new QMessageBox(QMessageBox::Warning, tr("Remove all downloaded emails?"),
                                    tr("Frees %1. Your Smart Folders don’t change.")
                                        .arg(formattedSize(launchStatus_.downloads().downloadedBytes())),
                                    QMessageBox::NoButton, this);
    confirmation_->setObjectName("removeDownloadsConfirmation");
    confirmation_->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* removeDownloads =
        confirmation_->addButton(tr("Remove Downloads"), QMessageBox::DestructiveRole);
    removeDownloads->setObjectName("confirmRemoveDownloads");
    // Return must never remove: Cancel is the default.
    confirmation_->setDefaultButton(confirmation_->addButton(QMessageBox::Cancel));
    connect(removeDownloads, &QPushButton::clicked, this, [this] {
        // The new size arrives with the next snapshot; the row shows it then.
        smartFolders(launchStatus_).removeDownloads();
    });
    // The dialog deletes itself on closing. Without this reset the pointer would dangle and the
    // check at the top would refuse every later request.
    connect(confirmation_, &QObject::destroyed, this, [this] { confirmation_ = nullptr; });
    // Returns at once, so the answer arrives through the button's signal.
    confirmation_->open();
}

} // namespace corvane
