#pragma once

#include "core/model/Records.h"

#include <string>

namespace corvane {

// The name a label is shown with: Gmail's system labels get readable names ("TRASH" → "Bin"),
// every other label keeps its own.
std::string labelDisplayName(const LabelRecord& label);

// The initials of an address for its avatar ("john.smith@…" → "JS"); never empty.
std::string accountInitials(const std::string& email);

} // namespace corvane
