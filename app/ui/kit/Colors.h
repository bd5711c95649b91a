#pragma once

#include "core/platform/Fnv1a.h"

#include <QColor>

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

// The colour that tells an account (or a sender) apart, the same on every screen and run.
QColor accountColor(std::string_view text);

// A Gmail label colour: six hexadecimal digits once every "#" at either end is removed. A
// sign is not a digit here, so "+1a2b3" and "-1a2b3" give none.
std::optional<QColor> colorFromHex(std::string_view text);

} // namespace corvane
