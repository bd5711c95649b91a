#pragma once

#include "app/state/SettingsSection.h"

#include <QObject>

#include <optional>
#include <string>

namespace corvane {

// Requests to the main window: show a Smart Folder, an account or a settings section. A
// request stays until a main window's root view takes it (setting it back to none); a second
// request of the same kind replaces the first.
class WindowNavigation final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    const std::optional<std::string>& requestedMappingId() const { return requestedMappingId_; }
    void setRequestedMappingId(std::optional<std::string> id);
    const std::optional<std::string>& requestedAccountId() const { return requestedAccountId_; }
    void setRequestedAccountId(std::optional<std::string> id);
    const std::optional<SettingsSection>& requestedSettingsSection() const {
        return requestedSettingsSection_;
    }
    void setRequestedSettingsSection(std::optional<SettingsSection> section);

Q_SIGNALS:
    void requestedMappingIdChanged();
    void requestedAccountIdChanged();
    void requestedSettingsSectionChanged();

private:
    std::optional<std::string> requestedMappingId_;
    std::optional<std::string> requestedAccountId_;
    std::optional<SettingsSection> requestedSettingsSection_;
};

} // namespace corvane
