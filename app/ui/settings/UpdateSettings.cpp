#include "app/ui/settings/UpdateSettings.h"

#include "app/state/ApplicationVersion.h"
#include "app/state/AppUpdater.h"
#include "app/ui/settings/SettingsText.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

UpdateSettings::UpdateSettings(AppUpdater& updater, QWidget* parent) : QWidget(parent), updater_(updater) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    auto* version = new QLabel(tr("Version %1").arg(applicationVersion()), this);
    version->setObjectName("version");
    row->addWidget(version);
    row->addStretch();
    install_ = new QPushButton(tr("Restart to Install Update"), this);
    install_->setObjectName("installUpdate");
    connect(install_, &QPushButton::clicked, this, [this] { updater_.installNow(); });
    row->addWidget(install_);
    layout->addLayout(row);
    caption_ = makeCaption({}, this);
    caption_->setObjectName("updateCaption");
    layout->addWidget(caption_);
    connect(&updater_, &AppUpdater::readyVersionChanged, this, &UpdateSettings::showState);
    showState();
}

void UpdateSettings::showState() {
    install_->setVisible(updater_.readyVersion().has_value());
    caption_->setText(qtText(updateSettingsCaption(updater_)));
}

} // namespace corvane
