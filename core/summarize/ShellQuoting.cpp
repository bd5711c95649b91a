#include "core/summarize/ShellQuoting.h"

#include <algorithm>

namespace corvane {

namespace {

// Where a shell reads a character: a command, or inside quotes, a command substitution, a
// parameter expansion or an arithmetic expansion. They nest ("$(…)" in double quotes holds a
// command again). bash also reads arithmetic in "((…))", "$[…]", "[[…]]" and the arguments of
// `let`: the user's /bin/sh may be bash.
enum class Context {
    command,
    single,
    doubled,
    substitution,
    backquoted,
    parameter,
    arithmetic,
    bracketArithmetic,
    conditional,
    letArguments
};

bool readsCommands(Context context) {
    return context == Context::command || context == Context::substitution || context == Context::backquoted;
}

// Where text is evaluated as an arithmetic expression, whose array subscripts run any command
// substitution they hold.
bool readsArithmetic(Context context) {
    return context == Context::arithmetic || context == Context::bracketArithmetic ||
           context == Context::conditional || context == Context::letArguments;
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
    case Context::bracketArithmetic:
    case Context::conditional:
    case Context::letArguments:
        break;
    }
    return "\"" + braced + "\"";
}

bool separatesWords(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')' ||
           c == '`';
}

bool startsWord(std::string_view command, std::size_t position) {
    return position == 0 || separatesWords(command[position - 1]);
}

// Whether `rest` starts with `word` as a whole word.
bool startsWithWord(std::string_view rest, std::string_view word) {
    return rest.starts_with(word) && (rest.size() == word.size() || separatesWords(rest[word.size()]) ||
                                      rest[word.size()] == '<' || rest[word.size()] == '>');
}

// Walks a command line as the shell splits it into contexts, handing each placeholder found
// to `found` with the context it stands in (`Context::parameter` where no quoting keeps it one
// word, `Context::arithmetic` where it would be evaluated), and every other piece of text to
// `text`, which is told whether the piece stands at the top level, where blanks and operators
// end a word.
template <typename Found, typename Text>
void walk(std::string_view command, const std::vector<ShellPlaceholder>& placeholders, Found found,
          Text text) {
    std::vector<Context> contexts{Context::command};
    // Open parentheses (or brackets) inside each substitution or arithmetic, to find its end.
    std::vector<int> parentheses{0};
    bool hereDocument = false;
    std::size_t i = 0;
    while (i < command.size()) {
        const Context context = contexts.back();
        const bool topLevel = contexts.size() == 1;
        const std::string_view rest = command.substr(i);
        const char c = command[i];
        if (c == '\\' && context != Context::single) {
            text(rest.substr(0, 2), topLevel);
            i += std::min<std::size_t>(2, rest.size());
            continue;
        }
        if (c == '#' && readsCommands(context) && startsWord(command, i)) {
            auto length = rest.find('\n');
            if (length == std::string_view::npos)
                length = rest.size();
            text(rest.substr(0, length), topLevel);
            i += length;
            continue;
        }
        if (context == Context::letArguments && separatesWords(c) && c != ' ' && c != '\t') {
            // The end of the `let` command: the character belongs to what holds it.
            contexts.pop_back();
            continue;
        }
        bool replaced = false;
        for (const auto& placeholder : placeholders) {
            if (rest.starts_with(placeholder.first)) {
                const bool evaluated = std::any_of(contexts.begin(), contexts.end(), readsArithmetic);
                const bool inExpansion =
                    std::find(contexts.begin(), contexts.end(), Context::parameter) != contexts.end();
                found(placeholder, evaluated                     ? Context::arithmetic
                                   : hereDocument || inExpansion ? Context::parameter
                                                                 : context);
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
        } else if (c == '$' && rest.starts_with("$[")) {
            contexts.push_back(Context::bracketArithmetic);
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
        } else if (readsCommands(context) && c == '<' && rest.starts_with("<<")) {
            // What follows may be a here-document's text, which the walk does not follow.
            hereDocument = true;
            length = 2;
        } else if (readsCommands(context) && startsWord(command, i) && rest.starts_with("((")) {
            contexts.push_back(Context::arithmetic);
            parentheses.push_back(0);
            length = 2;
        } else if (readsCommands(context) && startsWord(command, i) && startsWithWord(rest, "[[")) {
            contexts.push_back(Context::conditional);
            length = 2;
        } else if (readsCommands(context) && startsWord(command, i) && startsWithWord(rest, "let")) {
            contexts.push_back(Context::letArguments);
            length = 3;
        } else if (context == Context::conditional) {
            if (rest.starts_with("]]")) {
                contexts.pop_back();
                length = 2;
            }
        } else if (context == Context::bracketArithmetic) {
            if (c == '[') {
                ++parentheses.back();
            } else if (c == ']' && parentheses.back() > 0) {
                --parentheses.back();
            } else if (c == ']') {
                contexts.pop_back();
                parentheses.pop_back();
            }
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
        }
        text(rest.substr(0, length), topLevel);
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
            if (!problem && context == Context::parameter) {
                problem = "The runner command uses " + std::string(placeholder.first) +
                          " inside ${…} or after <<, where it cannot stand for one word; "
                          "use \"$CORVANE_PROMPT\" or \"$CORVANE_PROMPT_FILE\" there.";
            } else if (!problem && context == Context::arithmetic) {
                problem = "The runner command uses " + std::string(placeholder.first) +
                          " inside $((…)), ((…)), $[…], [[…]] or after let, where the shell reads "
                          "it as arithmetic and so could run mail text as commands; pass "
                          "\"$CORVANE_PROMPT\" or \"$CORVANE_PROMPT_FILE\" to a command as a "
                          "plain argument instead.";
            }
        },
        [](std::string_view, bool) {});
    return problem;
}

std::vector<PlaceholderWord> placeholderWords(std::string_view command,
                                              const std::vector<ShellPlaceholder>& placeholders) {
    std::vector<PlaceholderWord> words;
    PlaceholderWord word{std::vector<std::size_t>(placeholders.size(), 0), 0};
    bool holdsPlaceholder = false;
    const auto endWord = [&] {
        if (holdsPlaceholder) {
            words.push_back(word);
        }
        word = {std::vector<std::size_t>(placeholders.size(), 0), 0};
        holdsPlaceholder = false;
    };
    walk(
        command, placeholders,
        [&](const ShellPlaceholder& placeholder, Context) {
            const auto at = std::find(placeholders.begin(), placeholders.end(), placeholder);
            ++word.counts[static_cast<std::size_t>(at - placeholders.begin())];
            holdsPlaceholder = true;
        },
        [&](std::string_view piece, bool topLevel) {
            const bool separator = topLevel && piece.size() == 1 &&
                                   (separatesWords(piece[0]) || piece[0] == '<' || piece[0] == '>');
            if (separator) {
                endWord();
            } else {
                word.otherBytes += piece.size();
            }
        });
    endWord();
    return words;
}

bool isOneSimpleCommand(std::string_view command) {
    const auto end = command.find_last_not_of(" \t\n");
    bool simple = true;
    walk(
        command.substr(0, end == std::string_view::npos ? 0 : end + 1), {},
        [](const ShellPlaceholder&, Context) {},
        [&](std::string_view piece, bool topLevel) {
            if (topLevel &&
                (piece == "$(" || piece == "$((" ||
                 (piece.size() == 1 && separatesWords(piece[0]) && piece[0] != ' ' && piece[0] != '\t'))) {
                simple = false;
            }
        });
    return simple;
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
        [&](std::string_view text, bool) { result += text; });
    return result;
}

std::string shellReadingFile(std::string_view variable, std::string_view quotedFile) {
    const std::string name(variable);
    // The trailing "." keeps the file's final line breaks through the substitution.
    return name + "=$(cat " + std::string(quotedFile) + "; printf .)\n" + name + "=\"${" + name + "%.}\"\n";
}

} // namespace corvane
