#include "core/summarize/ShellQuoting.h"

#include <algorithm>

namespace corvane {

namespace {

// Where a shell reads a character: a command, or inside quotes, a command substitution, a
// parameter expansion or an arithmetic expansion. They nest ("$(…)" in double quotes holds a
// command again).
enum class Context { command, single, doubled, substitution, backquoted, parameter, arithmetic };

bool readsCommands(Context context) {
    return context == Context::command || context == Context::substitution || context == Context::backquoted;
}

std::string expansion(std::string_view variable, Context context) {
    const std::string braced = "${" + std::string(variable) + "}";
    switch (context) {
    case Context::doubled:
        return braced;
    case Context::single:
        // Closes the user's quotes, expands in double quotes and reopens them.
        return "'\"" + braced + "\"'";
    case Context::command:
    case Context::substitution:
    case Context::backquoted:
    case Context::parameter:
    case Context::arithmetic:
        break;
    }
    return "\"" + braced + "\"";
}

bool startsComment(std::string_view command, std::size_t position) {
    if (position == 0) {
        return true;
    }
    const char before = command[position - 1];
    return before == ' ' || before == '\t' || before == '\n' || before == ';' || before == '&' ||
           before == '|' || before == '(' || before == ')' || before == '`';
}

// Walks a command line as the shell splits it into contexts, handing each placeholder found
// to `found` with the context it stands in, and every other piece of text to `text`.
template <typename Found, typename Text>
void walk(std::string_view command, const std::vector<ShellPlaceholder>& placeholders, Found found,
          Text text) {
    std::vector<Context> contexts{Context::command};
    // Open parentheses inside each command substitution, to find the one that ends it.
    std::vector<int> parentheses{0};
    bool hereDocument = false;
    std::size_t i = 0;
    while (i < command.size()) {
        const Context context = contexts.back();
        const std::string_view rest = command.substr(i);
        const char c = command[i];
        if (c == '\\' && context != Context::single) {
            text(rest.substr(0, 2));
            i += std::min<std::size_t>(2, rest.size());
            continue;
        }
        if (c == '#' && readsCommands(context) && startsComment(command, i)) {
            auto length = rest.find('\n');
            if (length == std::string_view::npos)
                length = rest.size();
            text(rest.substr(0, length));
            i += length;
            continue;
        }
        bool replaced = false;
        for (const auto& placeholder : placeholders) {
            if (rest.starts_with(placeholder.first)) {
                const bool inExpansion = std::any_of(contexts.begin(), contexts.end(), [](Context open) {
                    return open == Context::parameter || open == Context::arithmetic;
                });
                found(placeholder, hereDocument || inExpansion ? Context::parameter : context);
                i += placeholder.first.size();
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        std::size_t length = 1;
        if (context == Context::single) {
            if (c == '\'')
                contexts.pop_back();
        } else if (c == '$' && rest.starts_with("$((")) {
            contexts.push_back(Context::arithmetic);
            parentheses.push_back(0);
            length = 3;
        } else if (c == '$' && rest.starts_with("$(")) {
            contexts.push_back(Context::substitution);
            parentheses.push_back(0);
            length = 2;
        } else if (c == '$' && rest.starts_with("${")) {
            contexts.push_back(Context::parameter);
            length = 2;
        } else if (c == '`') {
            if (context == Context::backquoted)
                contexts.pop_back();
            else
                contexts.push_back(Context::backquoted);
        } else if (context == Context::doubled) {
            if (c == '"')
                contexts.pop_back();
        } else if (context == Context::parameter) {
            if (c == '}')
                contexts.pop_back();
            else if (c == '"')
                contexts.push_back(Context::doubled);
            else if (c == '\'')
                contexts.push_back(Context::single);
        } else if (c == '\'') {
            contexts.push_back(Context::single);
        } else if (c == '"') {
            contexts.push_back(Context::doubled);
        } else if (context == Context::arithmetic || context == Context::substitution) {
            if (c == '(') {
                ++parentheses.back();
            } else if (c == ')' && parentheses.back() > 0) {
                --parentheses.back();
            } else if (c == ')') {
                length = context == Context::arithmetic && rest.starts_with("))") ? 2 : 1;
                contexts.pop_back();
                parentheses.pop_back();
            }
        } else if (c == '<' && rest.starts_with("<<")) {
            // What follows may be a here-document's text, which the walk does not follow.
            hereDocument = true;
            length = 2;
        }
        text(rest.substr(0, length));
        i += length;
    }
}

} // namespace

std::optional<std::string> shellPlaceholderProblem(std::string_view command,
                                                   const std::vector<ShellPlaceholder>& placeholders) {
    std::optional<std::string> problem;
    walk(
        command, placeholders,
        [&](const ShellPlaceholder& placeholder, Context context) {
            if (!problem && (context == Context::parameter || context == Context::arithmetic)) {
                problem = "The runner command uses " + std::string(placeholder.first) +
                          " inside ${…}, $((…)) or after <<, where it cannot stand for one word; "
                          "use \"$CORVANE_PROMPT\" or \"$CORVANE_PROMPT_FILE\" there.";
            }
        },
        [](std::string_view) {});
    return problem;
}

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
    walk(
        command, placeholders,
        [&](const ShellPlaceholder& placeholder, Context context) {
            result += expansion(placeholder.second, context);
        },
        [&](std::string_view text) { result += text; });
    return result;
}

std::string shellReadingFile(std::string_view variable, std::string_view quotedFile) {
    const std::string name(variable);
    // The trailing "." keeps the file's final line breaks through the substitution.
    return name + "=$(cat " + std::string(quotedFile) + "; printf .)\n" + name + "=\"${" + name + "%.}\"\n";
}

} // namespace corvane
