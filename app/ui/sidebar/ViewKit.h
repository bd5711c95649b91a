#pragma once

#include "core/model/Records.h"

#include <QColor>
#include <QPalette>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class LaunchStatus;

// The 32-bit FNV-1a hash over the string's Unicode scalar values (each whole value, not its
// UTF-8 bytes); invalid UTF-8 reads as U+FFFD.
std::uint32_t fnv1aHash(std::uint32_t seed, std::string_view text);
inline constexpr std::uint32_t fnv1aSeed = 2166136261u;

// A Gmail label colour: six hexadecimal digits once every "#" at either end is removed. A
// sign is not a digit here, so "+1a2b3" and "-1a2b3" give none.
std::optional<QColor> colorFromHex(std::string_view text);

// The colour of an address, the same in every view and every run.
QColor accountColor(std::string_view email);

// The colour of each account a Smart Folder's rule names; empty unless it names two or more.
std::map<std::string, QColor> accountColors(const MappingRecord& mapping, const LaunchStatus& state);

// When the Smart Folder was last brought up to date, from its own sync, its accounts' syncs
// (all of them needed) and, with one account connected, the last sync of all.
std::optional<std::chrono::system_clock::time_point> lastSyncDate(const MappingRecord& mapping,
                                                                  const LaunchStatus& state);

// The shared design colours, taken from the palette at paint time so light and dark themes
// follow.
namespace Design {
QColor separator(const QPalette& palette);
QColor quaternaryFill(const QPalette& palette);
QColor tertiaryFill(const QPalette& palette);
QColor quinaryFill(const QPalette& palette);
QColor tertiaryLabel(const QPalette& palette);
QColor warningFill();
QColor warningStroke();
} // namespace Design

} // namespace corvane
