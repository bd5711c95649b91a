#pragma once

#include "core/model/Records.h"

#include <string>

namespace corvane {

// The readable name of a stored label: a user label's own name; Gmail's system labels by the
// names the Gmail web client uses ("TRASH" is "Bin"); any other system label its id without
// "CATEGORY_", underscores as spaces, capitalised.
std::string labelDisplayName(const LabelRecord& label);

} // namespace corvane
