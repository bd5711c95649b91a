#include "core/summarize/ShellQuoting.h"

namespace corvane {

std::string shellQuoted(std::string_view text) {
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string replacingAll(std::string_view text, std::string_view placeholder, std::string_view replacement) {
    std::string result;
    std::size_t position = 0;
    while (true) {
        const std::size_t found = text.find(placeholder, position);
        if (found == std::string_view::npos) {
            result += text.substr(position);
            return result;
        }
        result += text.substr(position, found - position);
        result += replacement;
        position = found + placeholder.size();
    }
}

} // namespace corvane
