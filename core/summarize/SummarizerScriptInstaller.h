#pragma once

#include "core/base/LoggableError.h"
#include "core/model/Records.h"
#include "core/storage/StoragePaths.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Whether the installed summarize.sh is the one the current presets give.
enum class SummarizerScriptState { notInstalled, outdated, installed };

std::string_view toString(SummarizerScriptState state);

// Where summarize.sh belongs and its file work. Linux has no Application Scripts folder, so
// the script lives in a private folder of Corvane's own under the data home.
namespace SummarizerScriptInstaller {

class InstallError : public CorvaneError {
public:
    enum class Kind { wrongFolder, unavailable };

    static InstallError wrongFolder(const std::string& chosen, const std::string& expected);
    static InstallError unavailable();

    Kind kind() const { return kind_; }

private:
    InstallError(Kind kind, const std::string& description) : CorvaneError(description), kind_(kind) {}
    Kind kind_;
};

// Overrides the scripts folder (tests, or a user who wants it elsewhere).
inline constexpr std::string_view scriptsFolderEnvironmentVariable = "CORVANE_SCRIPTS_DIR";

// The absolute override, else the data home (an absolute XDG_DATA_HOME, else ~/.local/share)
// / "corvane-scripts"; nothing without a home folder. Never created here.
std::optional<std::filesystem::path> scriptsFolder(const Environment& environment);
std::optional<std::filesystem::path> scriptsFolder();
std::optional<std::filesystem::path> scriptURL();

// The script for the presets, cached by preset list: an unchanged list starts no syntax check.
std::string scriptText(const std::vector<SummarizePresetRecord>& presets);

SummarizerScriptState state(const std::vector<SummarizePresetRecord>& presets);

// Replaces folder / summarize.sh atomically with mode 0755; throws the file error.
void write(const std::string& text, const std::filesystem::path& folder);

// Installs into the chosen folder, which must be the scripts folder (created 0700 when
// missing); throws InstallError or the write's error.
SummarizerScriptState install(const std::filesystem::path& folder,
                              const std::vector<SummarizePresetRecord>& presets);

// Rewrites an outdated script in place; a missing one is never created here.
SummarizerScriptState refreshIfOutdated(const std::vector<SummarizePresetRecord>& presets);

} // namespace SummarizerScriptInstaller

} // namespace corvane
