#pragma once

#include "core/summarize/ShellQuoting.h"
#include "tests/support/FileAppearance.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

// The error `body` throws, failing the test when it throws nothing or something else.
template <class Error, class Body> std::optional<Error> thrownBy(Body&& body) {
    try {
        body();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "threw another error: " << other.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "threw nothing";
    return std::nullopt;
}

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

// Makes TMPDIR a fresh folder for as long as it lives, so run folders can be counted even while
// other tests run at the same time.
class PrivateTemporaryFolder {
public:
    explicit PrivateTemporaryFolder(const std::filesystem::path& folder) {
        if (const char* value = std::getenv("TMPDIR")) {
            saved_ = value;
        }
        std::filesystem::create_directories(folder);
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~PrivateTemporaryFolder() {
        if (saved_) {
            ::setenv("TMPDIR", saved_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

private:
    std::optional<std::string> saved_;
};

// The folders named "corvane-runner-..." in the temporary directory.
inline std::vector<std::filesystem::path> runnerFolders() {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        if (entry.path().filename().string().starts_with("corvane-runner")) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// Whether the process exists and is not a zombie waiting to be reaped.
inline bool processAlive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return false;
    }
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// Whether the process has ended, or ends within `bound`: a process just sent SIGKILL is still
// dying for a moment, and one that escaped the kill stays. Waits on a pidfd, never by polling.
inline bool processEnds(int pid, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (descriptor < 0) {
        return true; // no such process any more
    }
    pollfd ready{descriptor, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(bound.count()));
    ::close(descriptor);
    return polled > 0 || !processAlive(pid);
}

// Waits until a real child process has made `path`; fails the test and gives up after `bound`,
// so a child that never gets there cannot hang the suite.
inline bool awaitFile(const std::filesystem::path& path,
                      std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    if (!waitForFile(path, bound)) {
        ADD_FAILURE() << path << " did not appear within " << bound.count() << " ms";
        return false;
    }
    return true;
}

inline std::string fixture(const std::string& name) {
    return std::string(CORVANE_FIXTURES_DIR) + "/summarize/" + name;
}

// Command templates that place "{prompt}" (or "{promptFile}") bare, in double and in single
// quotes, and what each must print: printf brackets each argument, so the prompt must come as
// exactly one argument.
struct PlaceholderQuoting {
    std::string commandTemplate;
    std::string expected;
};

inline std::vector<PlaceholderQuoting> placeholderQuotings(const std::string& prompt) {
    // A command substitution drops the output's final line breaks.
    std::string substituted = prompt;
    while (substituted.ends_with('\n'))
        substituted.pop_back();
    return {
        {"printf '[%s]' \"$(printf %s {prompt})\"", "[" + substituted + "]"},
        {"printf '[%s]' \"`printf %s {prompt}`\"", "[" + substituted + "]"},
        {"printf '[%s]' \"$(printf %s \"{prompt}\")\"", "[" + substituted + "]"},
        {"printf '[%s]' \"$(printf %s '{prompt}')\"", "[" + substituted + "]"},
        {"printf '[%s]' \"$( (printf %s {prompt}) )\" \"{prompt}\"", "[" + substituted + "][" + prompt + "]"},
        {"printf '[%s]' \"$CORVANE_PROMPT\"", "[" + prompt + "]"},
        {"sh -c 'printf \"[%s]\" \"$CORVANE_PROMPT\"'", "[" + prompt + "]"},
        {"printf '[%s]' {prompt}", "[" + prompt + "]"},
        {"printf '[%s]' \"{prompt}\"", "[" + prompt + "]"},
        {"printf '[%s]' '{prompt}'", "[" + prompt + "]"},
        {"printf '[%s]' \"Summary of: {prompt} (done)\"", "[Summary of: " + prompt + " (done)]"},
        {"printf '[%s]' 'Summary of: {prompt}'\"'s\"  # don't {prompt}", "[Summary of: " + prompt + "'s]"},
        {"printf '[%s]' --text={prompt}", "[--text=" + prompt + "]"},
        {"cat {promptFile}", prompt},
        {"cat \"{promptFile}\"", prompt},
        {"cat '{promptFile}'", prompt},
    };
}

// A prompt that breaks any substitution that is not a single quoted word.
inline std::string hostilePrompt(const std::filesystem::path& marker) {
    return "two  words * ' \" \\ $(touch " + marker.string() + ") `touch " + marker.string() +
           "` ${HOME} '; touch " + marker.string() + "; '\n\n";
}

} // namespace corvane::testing
