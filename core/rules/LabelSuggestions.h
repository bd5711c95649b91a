#pragma once

#include "core/model/Records.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Filters and orders labels against what the user typed into the label picker.
namespace LabelSuggestions {

// The texts a label may be found under; the first is also its sort text.
using SearchTexts = std::function<std::vector<std::string>(const LabelRecord&)>;

// The labels matching `query`, best first: texts starting with it, then texts with a word
// starting with it, then (user labels only) texts containing it. `names` is called once per
// label, in order. Sort texts are compared by `locale`'s rules (ICU name; empty: the user's).
std::vector<LabelRecord> ranked(const std::vector<LabelRecord>& labels, std::string_view query,
                                const SearchTexts& names, const std::string& locale = {});

} // namespace LabelSuggestions

} // namespace corvane
