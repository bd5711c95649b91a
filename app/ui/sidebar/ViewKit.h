#pragma once

#include "app/ui/kit/Colors.h"
#include "core/model/Records.h"

#include <QColor>
#include <QPalette>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace corvane {

class LaunchStatus;

// The colour of each account a Smart Folder's rule names; empty unless it names two or more.
std::map<std::string, QColor> accountColors(const MappingRecord& mapping, const LaunchStatus& state);

} // namespace corvane
