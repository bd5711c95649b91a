#pragma once

#include "app/state/SettingsSection.h"

#include <QWidget>

class QTabWidget;

namespace corvane {

class LaunchStatus;

// The Settings window: one tab per section, starting on General, 640 × 440 or the size the user
// gave it last, within its screen. Its tab is its own; requests from elsewhere change the main
// window's settings sheet, never this.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit SettingsView(LaunchStatus& launchStatus, QWidget* parent = nullptr);

    SettingsSection section() const;
    void setSection(SettingsSection section);
    QTabWidget* tabs() const { return tabs_; }

private:
    QTabWidget* tabs_;
};

} // namespace corvane
