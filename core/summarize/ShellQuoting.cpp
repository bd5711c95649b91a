#include "core/summarize/ShellQuoting.h"

namespace corvane {

namespace {

enum class Quoting { none, single, doubled };

std::string expansion(std::string_view variable, Quoting quoting) {
    const std::string braced = "${" + std::string(variable) + "}";
    switch (quoting) {
    case Quoting::none:
        return "\"" + braced + "\"";
    case Quoting::doubled:
        return braced;
    case Quoting::single:
        // Closes the user's quotes, expands in double quotes and reopens them.
        return "'\"" + braced + "\"'";
    }
    return braced;
}

bool startsComment(std::string_view command, std::size_t position) {
    if (position == 0) {
        return true;
    }
    const char before = command[position - 1];
    return before == ' ' || before == '\t' || before == '\n' || before == ';' || before == '&' ||
           before == '|' || before == '(' || before == ')';
}

} // namespace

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

std::string replacingShellPlaceholders(std::string_view command,
                                       const std::vector<ShellPlaceholder>& placeholders) {
    std::string result;
    Quoting quoting = Quoting::none;
    std::size_t i = 0;
    while (i < command.size()) {
        const char c = command[i];
        if (c == '\\' && quoting != Quoting::single) {
            result += command.substr(i, 2);
            i += 2;
            continue;
        }
        if (c == '#' && quoting == Quoting::none && startsComment(command, i)) {
            const auto end = command.find('\n', i);
            const auto length = end == std::string_view::npos ? command.size() - i : end - i;
            result += command.substr(i, length);
            i += length;
            continue;
        }
        bool replaced = false;
        for (const auto& [placeholder, variable] : placeholders) {
            if (command.substr(i).starts_with(placeholder)) {
                result += expansion(variable, quoting);
                i += placeholder.size();
                replaced = true;
                break;
            }
        }
        if (replaced) {
            continue;
        }
        if (c == '\'' && quoting != Quoting::doubled) {
            quoting = quoting == Quoting::single ? Quoting::none : Quoting::single;
        } else if (c == '"' && quoting != Quoting::single) {
            quoting = quoting == Quoting::doubled ? Quoting::none : Quoting::doubled;
        }
        result += c;
        ++i;
    }
    return result;
}

std::string shellReadingFile(std::string_view variable, std::string_view quotedFile) {
    const std::string name(variable);
    // The trailing "." keeps the file's final line breaks through the substitution.
    return name + "=$(cat " + std::string(quotedFile) + "; printf .)\n" + name + "=\"${" + name + "%.}\"\n";
}

} // namespace corvane
