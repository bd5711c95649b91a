#include "app/state/AppSettings.h"

#include "core/notify/AppLog.h"

#include <QDateTime>

namespace corvane {

namespace {
constexpr const char* showMenuBarExtraKey = "showMenuBarExtra";
constexpr const char* syncPausedKey = "syncPaused";
constexpr const char* lastSyncAtKey = "lastSyncAt";
constexpr const char* relaunchingKey = "relaunchingInBackgroundForUpdate";
} // namespace

AppSettings::AppSettings(QObject* parent)
    : QObject(parent),
      settings_(QSettings::IniFormat, QSettings::UserScope, organisationName, applicationName) {}

std::optional<bool> AppSettings::boolean(const char* key) const {
    const QVariant value = settings_.value(key);
    // QSettings' text files give "true"/"false" back as strings.
    if (value.typeId() == QMetaType::Bool) {
        return value.toBool();
    }
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        if (text == "true" || text == "false") {
            return text == "true";
        }
    }
    return std::nullopt;
}

void AppSettings::reportIfUnwritable() {
    if (isWritable() || reportedFailure_) {
        return;
    }
    reportedFailure_ = true;
    AppLog::write(LogMessage::of("settings: ", settings_.fileName().toStdString(), " cannot be written"));
    Q_EMIT saveFailed(settings_.fileName());
}

void AppSettings::store(const char* key, const QVariant& value) {
    settings_.setValue(key, value);
    settings_.sync();
    if (settings_.status() != QSettings::NoError && !reportedFailure_) {
        reportedFailure_ = true;
        AppLog::write(LogMessage::of("settings: could not save ", settings_.fileName().toStdString()));
        Q_EMIT saveFailed(settings_.fileName());
    }
}

bool AppSettings::showMenuBarExtra() const {
    return boolean(showMenuBarExtraKey).value_or(true);
}

void AppSettings::setShowMenuBarExtra(bool shown) {
    if (showMenuBarExtra() == shown && boolean(showMenuBarExtraKey)) {
        return;
    }
    store(showMenuBarExtraKey, shown);
    Q_EMIT showMenuBarExtraChanged();
}

bool AppSettings::syncPaused() const {
    return boolean(syncPausedKey).value_or(false);
}

void AppSettings::setSyncPaused(bool paused) {
    store(syncPausedKey, paused);
}

std::optional<AppSettings::TimePoint> AppSettings::lastSyncAt() const {
    const QVariant value = settings_.value(lastSyncAtKey);
    const QDateTime date = value.typeId() == QMetaType::QDateTime
                               ? value.toDateTime()
                               : QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    if (!date.isValid()) {
        return std::nullopt;
    }
    return TimePoint(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

void AppSettings::setLastSyncAt(TimePoint time) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    store(lastSyncAtKey, QDateTime::fromMSecsSinceEpoch(milliseconds.count(), Qt::UTC));
}

bool AppSettings::takeRelaunchingInBackgroundForUpdate() {
    const bool relaunching = boolean(relaunchingKey).value_or(false);
    if (settings_.contains(relaunchingKey)) {
        settings_.remove(relaunchingKey);
        settings_.sync();
    }
    return relaunching;
}

void AppSettings::setRelaunchingInBackgroundForUpdate(bool relaunching) {
    store(relaunchingKey, relaunching);
}

std::optional<QSize> AppSettings::windowSize(const QString& kind) const {
    const QSize size = settings_.value(QStringLiteral("windowSizes/") + kind).toSize();
    return size.isEmpty() ? std::nullopt : std::optional(size);
}

void AppSettings::setWindowSize(const QString& kind, QSize size) {
    store((QStringLiteral("windowSizes/") + kind).toUtf8().constData(), size);
}

} // namespace corvane
