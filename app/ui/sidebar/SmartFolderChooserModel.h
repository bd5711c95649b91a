#pragma once

#include "core/model/Records.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvane {

// The keyboard-driven list of the "mirror in a Smart Folder" chooser: "New Smart Folder…"
// first, then the Smart Folders whose names contain the query (case and accents ignored).
class SmartFolderChooserModel {
public:
    struct NewFolder {
        bool operator==(const NewFolder&) const = default;
    };
    using Choice = std::variant<NewFolder, MappingRecord>;

    // Smart Folders in the order offered (by name).
    explicit SmartFolderChooserModel(std::vector<MappingRecord> mappings);

    static constexpr std::size_t searchThreshold = 7;
    bool showsSearchField() const { return mappings_.size() >= searchThreshold; }

    const std::string& query() const { return query_; }
    // Every change highlights the first match, or "New Smart Folder…" when nothing matches.
    void setQuery(std::string query);
    std::vector<MappingRecord> filtered() const;
    std::vector<Choice> choices() const;

    int highlighted() const { return highlighted_; }
    void setHighlighted(int index) { highlighted_ = index; }
    void moveHighlightDown();
    void moveHighlightUp();
    // The highlighted choice; none when the highlight names no row.
    std::optional<Choice> highlightedChoice() const;

    // The list's height: 32 per row, the divider after the first, at most 320.
    static int listHeight(std::size_t choiceCount);

private:
    std::vector<MappingRecord> mappings_;
    std::string query_;
    int highlighted_ = 0;
};

} // namespace corvane
