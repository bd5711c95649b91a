#include "app/ui/settings/SettingsSectionPage.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace corvane {

QWidget* makeSettingsSectionPage(SettingsSection section, LaunchStatus& launchStatus, QWidget* parent) {
    static_cast<void>(launchStatus);
    // Each section's own view replaces its plain page here.
    auto* page = new QWidget(parent);
    page->setObjectName(QString::fromUtf8(toString(section).data(), static_cast<qsizetype>(toString(section).size())));
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QObject::tr(toString(section).data()), page);
    title->setAlignment(Qt::AlignCenter);
    title->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(title);
    return page;
}

} // namespace corvane
