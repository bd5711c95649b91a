#pragma once

#include "core/model/Records.h"

#include <string>
#include <vector>

namespace corvane {

// The current locale's collation, ignoring case but not accents: <0, 0 or >0.
int compareNamesIgnoringCase(const std::string& left, const std::string& right);

// True when `left` sorts before `right` in the sidebar: by display name as above, then by
// creation time.
bool mappingOrder(const MappingRecord& left, const MappingRecord& right);

// The Smart Folders in sidebar order; ties keep their order in `mappings`.
std::vector<MappingRecord> sortedForSidebar(std::vector<MappingRecord> mappings);

// The Smart Folders by display name alone, as above; ties keep their order.
std::vector<MappingRecord> sortedByName(std::vector<MappingRecord> mappings);

// Whether `text` contains `query`, ignoring case and accents.
bool containsIgnoringCaseAndAccents(const std::string& text, const std::string& query);

} // namespace corvane
