#pragma once

#include <QObject>
#include <QSettings>
#include <QSize>
#include <QString>

#include <chrono>
#include <optional>
#include <string>

namespace corvane {

// The application's user defaults, kept by QSettings under fixed organisation and application
// names (tests point XDG_CONFIG_HOME elsewhere). A value that cannot be saved is reported once
// through `saveFailed`, naming the file.
class AppSettings final : public QObject {
    Q_OBJECT

public:
    using TimePoint = std::chrono::system_clock::time_point;

    explicit AppSettings(QObject* parent = nullptr);

    // "showMenuBarExtra": true when absent or not a Boolean.
    bool showMenuBarExtra() const;
    void setShowMenuBarExtra(bool shown);
    bool syncPaused() const;
    void setSyncPaused(bool paused);
    // "lastSyncAt": none when absent or not a date.
    std::optional<TimePoint> lastSyncAt() const;
    void setLastSyncAt(TimePoint time);
    // "relaunchingInBackgroundForUpdate": read and removed in one step.
    bool takeRelaunchingInBackgroundForUpdate();
    void setRelaunchingInBackgroundForUpdate(bool relaunching);

    // Folder access: "didOfferFolderAccessWalkthrough", false when absent (AppSettingsFolderAccess.cpp).
    bool didOfferFolderAccessWalkthrough() const;
    void setDidOfferFolderAccessWalkthrough(bool offered);
    // --- Sidebar (AppSettingsSidebar.cpp) ---
    // "lastSelectedMappingId": the Smart Folder selected last in any main window; empty when absent.
    std::string lastSelectedMappingId() const;
    void setLastSelectedMappingId(const std::string& id);
    // --- end of the sidebar's block ---
    // "windowSizes/<kind>": the size the user last gave a window of that kind ("main",
    // "conversation", "settings"); none when absent or not a size.
    std::optional<QSize> windowSize(const QString& kind) const;
    void setWindowSize(const QString& kind, QSize size);

    QString fileName() const { return settings_.fileName(); }
    // False when the settings file cannot be written (checked without writing).
    bool isWritable() const { return settings_.isWritable(); }
    // Logs and reports (`saveFailed`) a settings file that cannot be written.
    void reportIfUnwritable();

    static constexpr const char* organisationName = "Corvane";
    static constexpr const char* applicationName = "Corvane";

Q_SIGNALS:
    void showMenuBarExtraChanged();
    void saveFailed(const QString& fileName);

private:
    std::optional<bool> boolean(const char* key) const;
    void store(const char* key, const QVariant& value);

    QSettings settings_;
    bool reportedFailure_ = false;
};

} // namespace corvane
