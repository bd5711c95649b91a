#include "app/ui/sidebar/SmartFolderChooserModel.h"

#include "app/ui/sidebar/MappingOrder.h"
#include "core/text/UnicodeText.h"

#include <algorithm>

namespace corvane {

namespace {
bool isBlankOrTab(char32_t c) {
    return c == ' ' || c == '\t';
}
} // namespace

SmartFolderChooserModel::SmartFolderChooserModel(std::vector<MappingRecord> mappings)
    : mappings_(std::move(mappings)) {}

void SmartFolderChooserModel::setQuery(std::string query) {
    query_ = std::move(query);
    highlighted_ = !query_.empty() && !filtered().empty() ? 1 : 0;
}

std::vector<MappingRecord> SmartFolderChooserModel::filtered() const {
    const std::string trimmed = unicode::trim(query_, isBlankOrTab);
    if (trimmed.empty()) {
        return mappings_;
    }
    std::vector<MappingRecord> matching;
    for (const MappingRecord& mapping : mappings_) {
        if (containsIgnoringCaseAndAccents(mapping.displayName, trimmed)) {
            matching.push_back(mapping);
        }
    }
    return matching;
}

std::vector<SmartFolderChooserModel::Choice> SmartFolderChooserModel::choices() const {
    std::vector<Choice> all{NewFolder{}};
    for (MappingRecord& mapping : filtered()) {
        all.emplace_back(std::move(mapping));
    }
    return all;
}

void SmartFolderChooserModel::moveHighlightDown() {
    highlighted_ = std::min(highlighted_ + 1, static_cast<int>(choices().size()) - 1);
}

void SmartFolderChooserModel::moveHighlightUp() {
    highlighted_ = std::max(highlighted_ - 1, 0);
}

std::optional<SmartFolderChooserModel::Choice> SmartFolderChooserModel::highlightedChoice() const {
    const std::vector<Choice> all = choices();
    if (highlighted_ < 0 || highlighted_ >= static_cast<int>(all.size())) {
        return std::nullopt;
    }
    return all[static_cast<std::size_t>(highlighted_)];
}

int SmartFolderChooserModel::listHeight(std::size_t choiceCount) {
    const int divider = choiceCount >= 2 ? 9 : 0;
    return std::min(320, 32 * static_cast<int>(choiceCount) + divider + 8);
}

} // namespace corvane
