#include "core/summarize/SummarizeRunner.h"

#include "core/summarize/ShellQuoting.h"

#include <climits>
#include <cmath>
#include <set>

namespace corvane {

std::size_t maximumPromptBytesFor(std::string_view commandTemplate) {
    std::size_t longest = maximumPromptBytes;
    for (const auto& word : placeholderWords(commandTemplate, {{"{prompt}", ""}, {"{promptFile}", ""}})) {
        const std::size_t prompts = word.counts[0];
        // The prompt file's path is a temporary folder's, never longer than a path can be.
        const std::size_t other = word.otherBytes + word.counts[1] * PATH_MAX;
        if (prompts > 0) {
            longest = std::min(longest,
                               other < longestArgumentBytes ? (longestArgumentBytes - other) / prompts : 0);
        }
    }
    return longest;
}

namespace {

// The first word of a command line with its quotes removed, after any variable assignments.
std::string commandName(std::string_view commandTemplate) {
    std::size_t i = 0;
    while (true) {
        while (i < commandTemplate.size() &&
               (commandTemplate[i] == ' ' || commandTemplate[i] == '\t' || commandTemplate[i] == '\n'))
            ++i;
        std::string word;
        bool quoted = false;
        char quote = 0;
        for (; i < commandTemplate.size(); ++i) {
            const char c = commandTemplate[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
                else
                    word += c;
            } else if (c == '\'' || c == '"') {
                quote = c;
                quoted = true;
            } else if (c == '\\' && i + 1 < commandTemplate.size()) {
                word += commandTemplate[++i];
            } else if (c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '<' ||
                       c == '>' || c == '(' || c == ')') {
                break;
            } else {
                word += c;
            }
        }
        const auto equals = word.find('=');
        const bool assignment =
            !quoted && equals != std::string::npos && equals > 0 &&
            word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") ==
                equals;
        if (!assignment || i >= commandTemplate.size())
            return assignment ? std::string() : word;
    }
}

} // namespace

SummarizeEngineError SummarizeEngineError::runnerFailed(std::int32_t status,
                                                        std::string_view commandTemplate) {
    if (status != 126 && status != 127) {
        return {Kind::runnerFailed, status, {}, "Runner exited with status " + std::to_string(status) + "."};
    }
    const std::string name = commandName(commandTemplate);
    // The shell's own words set the status themselves.
    static const std::set<std::string> shellWords{"!",     "{",      "case", "exit",  "for",   "if",
                                                  "kill",  "return", "set",  "trap",  "until", "wait",
                                                  "while", "test",   "[",    "false", "cd",    "."};
    if (shellWords.contains(name)) {
        return {Kind::runnerFailed, status, {}, "Runner exited with status " + std::to_string(status) + "."};
    }
    // Commands that run another one pass its 126 or 127 on, as a pipe's or a list's last command does.
    static const std::set<std::string> runningOthers{
        "builtin", "busybox", "chrt",    "command", "dash",    "doas",  "env",  "eval",
        "exec",    "flock",   "ionice",  "nice",    "nohup",   "sh",    "bash", "sudo",
        "setsid",  "stdbuf",  "taskset", "time",    "timeout", "xargs", "zsh",  "ksh"};
    const std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    const bool certain = !name.empty() && isOneSimpleCommand(commandTemplate) &&
                         !runningOthers.contains(base) && name.find_first_of("$`") == std::string::npos;
    if (!certain) {
        return {Kind::runnerFailed,
                status,
                {},
                "Runner exited with status " + std::to_string(status) +
                    ", the shell's status for a command " +
                    (status == 126 ? "that could not be run" : "that was not found") +
                    ". Check the preset's runner command in Settings."};
    }
    const std::string what = status == 126 ? "could not be run" : "was not found";
    return {Kind::runnerFailed,
            status,
            {},
            "The runner command “" + name + "” " + what + " (status " + std::to_string(status) +
                "). Check the preset's runner command in Settings."};
}

SummarizeEngineError SummarizeEngineError::runnerTimedOut(std::chrono::duration<double> seconds) {
    const auto whole = static_cast<long long>(std::trunc(seconds.count()));
    return {Kind::runnerTimedOut, 0, seconds, "Runner timed out after " + std::to_string(whole) + "s."};
}

SummarizeEngineError SummarizeEngineError::runnerUnavailable(const std::string& message) {
    return {Kind::runnerUnavailable, 0, {}, message};
}

} // namespace corvane
