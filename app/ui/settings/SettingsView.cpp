#include "app/ui/settings/SettingsView.h"

#include "app/state/LaunchStatus.h"
#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/kit/WindowKeys.h"
#include "app/ui/kit/WindowSize.h"
#include "app/ui/settings/SettingsSectionPage.h"

#include <QIcon>
#include <QTabWidget>
#include <QVBoxLayout>

namespace corvane {

SettingsView::SettingsView(LaunchStatus& launchStatus, QWidget* parent) : QWidget(parent) {
    setWindowTitle(tr("Settings"));
    fitToScreen(this, launchStatus.settings(), QStringLiteral("settings"), QSize(640, 440));
    auto* layout = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    for (const SettingsSection section : allSettingsSections) {
        tabs_->addTab(makeSettingsSectionPage(section, launchStatus, tabs_),
                      themeIcon(iconName(section).data()), tr(toString(section).data()));
    }
    layout->addWidget(tabs_);
    installWindowKeys(this, true);
}

SettingsSection SettingsView::section() const {
    return allSettingsSections[static_cast<std::size_t>(tabs_->currentIndex())];
}

void SettingsView::setSection(SettingsSection section) {
    tabs_->setCurrentIndex(static_cast<int>(section));
}

} // namespace corvane
