#include "core/tree/OutputFolderValidator.h"

#include "core/platform/Utf8.h"
#include "core/platform/VolumeCaseSensitivity.h"
#include "core/text/UnicodeText.h"
#include "core/tree/TreeFiles.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

namespace corvane {

namespace {

std::string standardizedPath(const std::filesystem::path& folder) {
    std::error_code error;
    auto absolute = std::filesystem::absolute(folder, error);
    if (error) {
        absolute = folder;
    }
    return absolute.lexically_normal().string();
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

std::optional<std::string> realPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        return std::nullopt;
    }
    return std::string(resolved.get());
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string path;
    for (std::size_t i = 0; i < count; ++i) {
        path += '/';
        path += parts[i];
    }
    return path.empty() ? "/" : path;
}

std::string withTrailingSlash(std::string_view key) {
    std::string text(key);
    if (text.empty() || text.back() != '/') {
        text += '/';
    }
    return text;
}

} // namespace

std::string OutputFolderConflict::summary() const {
    switch (relation) {
    case OutputFolderRelation::same:
        return "\u201C" + displayName + "\u201D already writes to this folder.";
    case OutputFolderRelation::inside:
        return "This folder is inside the output folder of \u201C" + displayName + "\u201D (" + outputPath +
               ").";
    case OutputFolderRelation::contains:
        return "This folder contains the output folder of \u201C" + displayName + "\u201D (" + outputPath +
               ").";
    }
    return {};
}

namespace {

std::string conflictDescription(const std::vector<OutputFolderConflict>& conflicts) {
    std::string text;
    for (const auto& conflict : conflicts) {
        if (!text.empty()) {
            text += ' ';
        }
        text += conflict.summary();
    }
    text += " Each Smart Folder needs its own output folder, not shared with or nested in another; choose a "
            "different folder.";
    for (const auto& conflict : conflicts) {
        if (conflict.relation == OutputFolderRelation::same) {
            text += " To bring another account\u2019s mail into this folder, add its labels to the rule of "
                    "\u201C" +
                    conflict.displayName + "\u201D.";
            break;
        }
    }
    return text;
}

} // namespace

OutputFolderConflictError::OutputFolderConflictError(std::vector<OutputFolderConflict> conflicts)
    : CorvaneError(conflictDescription(conflicts)), conflicts_(std::move(conflicts)) {}

std::string_view toString(OutputFolderRelation relation) {
    switch (relation) {
    case OutputFolderRelation::same:
        return "same";
    case OutputFolderRelation::inside:
        return "inside";
    case OutputFolderRelation::contains:
        return "contains";
    }
    return "same";
}

std::optional<OutputFolderRelation> outputFolderRelationFromString(std::string_view text) {
    if (text == "same")
        return OutputFolderRelation::same;
    if (text == "inside")
        return OutputFolderRelation::inside;
    if (text == "contains")
        return OutputFolderRelation::contains;
    return std::nullopt;
}

std::string OutputFolderValidator::comparisonKey(const std::filesystem::path& folder) {
    return comparisonKey(folder, volumeSupportsCaseSensitiveNames);
}

std::string OutputFolderValidator::comparisonKey(
    const std::filesystem::path& folder,
    const std::function<std::optional<bool>(const std::filesystem::path&)>& volumeKeepsCase) {
    const auto parts = components(standardizedPath(folder));

    std::string base = "/";
    std::size_t existing = parts.size();
    while (true) {
        if (auto resolved = realPath(joined(parts, existing))) {
            base = std::move(*resolved);
            break;
        }
        if (existing == 0) {
            break;
        }
        --existing;
    }

    std::string key = base;
    for (std::size_t i = existing; i < parts.size(); ++i) {
        if (key.back() != '/') {
            key += '/';
        }
        key += parts[i];
    }
    key = unicode::nfc(key);

    // A failed query counts as case-insensitive, so two spellings never slip past as different.
    if (volumeKeepsCase(base) != std::optional<bool>(true)) {
        key = unicode::lowercased(key);
    }
    return key;
}

std::optional<OutputFolderRelation> OutputFolderValidator::relationOfKeys(std::string_view a,
                                                                          std::string_view b) {
    if (a == b) {
        return OutputFolderRelation::same;
    }
    if (a.starts_with(withTrailingSlash(b))) {
        return OutputFolderRelation::inside;
    }
    if (b.starts_with(withTrailingSlash(a))) {
        return OutputFolderRelation::contains;
    }
    return std::nullopt;
}

std::optional<OutputFolderRelation> OutputFolderValidator::relation(const std::filesystem::path& a,
                                                                    const std::filesystem::path& b) {
    return relationOfKeys(comparisonKey(a), comparisonKey(b));
}

bool OutputFolderValidator::isSameFolder(const std::filesystem::path& a, const std::filesystem::path& b) {
    return comparisonKey(a) == comparisonKey(b);
}

std::vector<OutputFolderConflict>
OutputFolderValidator::conflicts(const std::filesystem::path& candidate,
                                 const std::optional<std::string>& mappingId,
                                 const std::vector<MappingRecord>& mappings) {
    const auto key = comparisonKey(candidate);
    std::vector<OutputFolderConflict> found;
    for (const auto& mapping : mappings) {
        if ((mappingId && mapping.id == *mappingId) || !mapping.outputPath) {
            continue;
        }
        if (const auto relation = relationOfKeys(key, comparisonKey(*mapping.outputPath))) {
            found.push_back({mapping.id, mapping.displayName, *mapping.outputPath, *relation});
        }
    }
    return found;
}

void OutputFolderValidator::validate(const std::filesystem::path& candidate,
                                     const std::optional<std::string>& mappingId,
                                     const std::vector<MappingRecord>& mappings) {
    auto found = conflicts(candidate, mappingId, mappings);
    if (!found.empty()) {
        throw OutputFolderConflictError(std::move(found));
    }
}

OutputFolderRelocation OutputFolderRelocation::plan(const MappingRecord& moving,
                                                    const std::filesystem::path& destination,
                                                    const std::vector<MappingRecord>& mappings) {
    if (moving.outputPath && OutputFolderValidator::isSameFolder(destination, *moving.outputPath)) {
        return {Kind::unchanged, {}, {}};
    }
    auto found = OutputFolderValidator::conflicts(destination, moving.id, mappings);
    if (!found.empty()) {
        return {Kind::conflict, std::move(found), {}};
    }
    // The folders a Smart Folder's tree is made of (a moved output folder holds them) are
    // Corvane's own, not items of the user's.
    auto items = OutputFolderValidator::visibleEntries(destination);
    std::erase_if(items, [&](const std::string& name) {
        std::error_code error;
        return std::ranges::find(treeFolderNames, name) != treeFolderNames.end() &&
               std::filesystem::is_directory(destination / name, error);
    });
    return {Kind::move, {}, std::move(items)};
}

std::vector<std::string> OutputFolderValidator::visibleEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    if (error) {
        return names;
    }
    for (const std::filesystem::directory_iterator end{}; it != end; it.increment(error)) {
        if (error) {
            return {};
        }
        auto name = it->path().filename().string();
        if (!name.starts_with('.')) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& l, const std::string& r) { return utf8::decode(l) < utf8::decode(r); });
    return names;
}

} // namespace corvane
