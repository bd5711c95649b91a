/*
 * Loads the bytes unchanged in one go and validates them afterwards.
 */
#include "core/summarize/TextFile.h"

#include "core/platform/Utf8.h"

#include <fstream>
#include <sstream>

namespace corvane {

std::optional<std::string> readUTF8TextFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream text;
    // Copying nothing from an empty file sets failbit on text, not on file, so emptiness is no
    // read error.
    text << file.rdbuf();
    if (file.bad()) {
        return std::nullopt;
    }
    std::string content = std::move(text).str();
    if (!utf8::isValid(content)) {
        return std::nullopt;
    }
    return content;
}

} // namespace corvane
