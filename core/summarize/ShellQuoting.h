#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// The text as one single-quoted shell word: each ' becomes '\'' inside the quotes.
std::string shellQuoted(std::string_view text);

// A placeholder of a command line and the shell variable that stands in for it.
using ShellPlaceholder = std::pair<std::string_view, std::string_view>;

// Every placeholder in the shell command line replaced by its variable's expansion, in the
// form that fits the context where it stands: "${v}" where commands are read (also inside
// "$(…)" and backquotes, in quotes or not), ${v} inside double quotes and '"${v}"' inside
// single quotes. Whatever the user's quoting, the value is then one word, byte for byte, and
// never read as shell code by this shell (a nested `sh -c` parses what it is given).
std::string replacingShellPlaceholders(std::string_view command,
                                       const std::vector<ShellPlaceholder>& placeholders);

// Why the command line cannot be used with its placeholders, if it cannot: a placeholder
// inside a parameter or arithmetic expansion, or where a here-document may hold it, has no
// form that stays one word.
std::optional<std::string> shellPlaceholderProblem(std::string_view command,
                                                   const std::vector<ShellPlaceholder>& placeholders);

// A word of a command line, as the shell splits its top level, that holds placeholders: how many
// of each it holds, and how many other bytes it has as written (a nested substitution and its
// quotes count whole, so a word never expands to fewer bytes than that for a literal text).
struct PlaceholderWord {
    std::vector<std::size_t> counts; // in the order of the placeholders asked for
    std::size_t otherBytes = 0;
};
std::vector<PlaceholderWord> placeholderWords(std::string_view command,
                                              const std::vector<ShellPlaceholder>& placeholders);

// Whether the command line is one simple command: no pipe, list, subshell or command substitution
// at its top level, so that the shell's own statuses (126, 127) can only be about its first word.
bool isOneSimpleCommand(std::string_view command);

// Shell lines that set `variable` to the content of the file `quotedFile` (a shell word), final
// line breaks included, which a plain command substitution would drop.
std::string shellReadingFile(std::string_view variable, std::string_view quotedFile);

} // namespace corvane
