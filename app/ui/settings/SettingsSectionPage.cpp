#include "app/ui/settings/SettingsSectionPage.h"

#include "app/ui/kit/Design.h"
#include "app/ui/settings/GeneralSettingsView.h"
#include "app/ui/settings/OAuthClientEditor.h"
#include "app/ui/settings/SummarizationSettingsView.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace corvane {

QWidget* makeSettingsSectionPage(SettingsSection section, LaunchStatus& launchStatus, QWidget* parent) {
    if (section == SettingsSection::general) {
        return new GeneralSettingsView(launchStatus, parent);
    }
    if (section == SettingsSection::googleOAuth) {
        return new GoogleOAuthSettingsView(launchStatus, parent);
    }
    if (section == SettingsSection::summarisation) {
        return new SummarizationSettingsView(launchStatus, parent);
    }
    // Each section's own view replaces its plain page here.
    auto* page = new QWidget(parent);
    page->setObjectName(
        QString::fromUtf8(toString(section).data(), static_cast<qsizetype>(toString(section).size())));
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QObject::tr(toString(section).data()), page);
    title->setAlignment(Qt::AlignCenter);
    Design::useSecondaryText(title);
    layout->addWidget(title);
    return page;
}

} // namespace corvane
