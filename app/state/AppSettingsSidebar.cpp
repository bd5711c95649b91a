#include "app/state/AppSettings.h"

namespace corvane {

namespace {
constexpr const char* lastSelectedMappingIdKey = "lastSelectedMappingId";
} // namespace

std::string AppSettings::lastSelectedMappingId() const {
    const QVariant value = settings_.value(lastSelectedMappingIdKey);
    return value.typeId() == QMetaType::QString ? value.toString().toStdString() : std::string();
}

void AppSettings::setLastSelectedMappingId(const std::string& id) {
    if (lastSelectedMappingId() == id) {
        return;
    }
    store(lastSelectedMappingIdKey, QString::fromStdString(id));
}

} // namespace corvane
