#pragma once

#include "app/state/SettingsSection.h"

#include <QDialog>

#include <functional>

class QButtonGroup;
class QStackedWidget;
class QToolButton;

namespace corvane {

class LaunchStatus;

// The settings over a main window (640 × 520): a header with the title and a close button
// (Escape), a segmented picker of the sections, a divider and the chosen section's content.
// The presenter owns the selection: it sets it and hears of the user's choice.
class SettingsSheet final : public QDialog {
    Q_OBJECT

public:
    SettingsSheet(LaunchStatus& launchStatus, SettingsSection section, std::function<void()> onClose,
                  QWidget* parent = nullptr);

    SettingsSection section() const { return section_; }
    void setSection(SettingsSection section);
    QToolButton* closeButton() const { return closeButton_; }
    QWidget* currentPage() const;

Q_SIGNALS:
    void sectionChanged(SettingsSection section);

protected:
    void reject() override;

private:
    SettingsSection section_;
    std::function<void()> onClose_;
    QButtonGroup* picker_;
    QStackedWidget* pages_;
    QToolButton* closeButton_;
};

} // namespace corvane
