#include "core/summarize/SummarizerScriptInstaller.h"

#include "core/notify/AppLog.h"
#include "core/summarize/SummarizerScript.h"
#include "core/summarize/TextFile.h"
#include "core/text/UnicodeText.h"
#include "core/tree/OutputFolderValidator.h"
#include "core/tree/TreeFiles.h"

#include <mutex>
#include <utility>

namespace corvane {

std::string_view toString(SummarizerScriptState state) {
    switch (state) {
    case SummarizerScriptState::notInstalled:
        return "notInstalled";
    case SummarizerScriptState::outdated:
        return "outdated";
    case SummarizerScriptState::installed:
        return "installed";
    }
    return "notInstalled";
}

namespace SummarizerScriptInstaller {

namespace {

struct RenderCache {
    std::mutex lock;
    std::optional<std::pair<std::vector<SummarizerScript::Preset>, std::string>> last;
};

RenderCache& renderCache() {
    static RenderCache cache;
    return cache;
}

} // namespace

InstallError InstallError::wrongFolder(const std::string& chosen, const std::string& expected) {
    return {Kind::wrongFolder,
            "The summariser script must be installed in " + expected + ", not " + chosen + "."};
}

InstallError InstallError::unavailable() {
    return {Kind::unavailable, "The scripts folder for Corvane is unavailable."};
}

std::optional<std::filesystem::path> scriptsFolder(const Environment& environment) {
    const auto variable = [&](std::string_view name) -> std::optional<std::filesystem::path> {
        const auto found = environment.find(std::string(name));
        if (found == environment.end() || found->second.empty() ||
            !std::filesystem::path(found->second).is_absolute()) {
            return std::nullopt;
        }
        return std::filesystem::path(found->second).lexically_normal();
    };
    if (auto overridden = variable(scriptsFolderEnvironmentVariable)) {
        return overridden;
    }
    if (auto dataHome = variable("XDG_DATA_HOME")) {
        return *dataHome / "corvane-scripts";
    }
    const std::filesystem::path home = StorageLocation::userHomeDirectory();
    if (home.empty()) {
        return std::nullopt;
    }
    return home / ".local" / "share" / "corvane-scripts";
}

std::optional<std::filesystem::path> scriptsFolder() {
    return scriptsFolder(processEnvironment());
}

std::optional<std::filesystem::path> scriptURL() {
    auto folder = scriptsFolder();
    if (!folder) {
        return std::nullopt;
    }
    return *folder / SummarizerScript::fileName;
}

std::string scriptText(const std::vector<SummarizePresetRecord>& presets) {
    std::vector<SummarizerScript::Preset> scriptPresets;
    for (const auto& preset : presets) {
        scriptPresets.push_back({preset.id, preset.name, preset.runnerCommand});
    }
    RenderCache& cache = renderCache();
    {
        std::lock_guard lock(cache.lock);
        if (cache.last && cache.last->first == scriptPresets) {
            return cache.last->second;
        }
    }
    std::string text = SummarizerScript::render(scriptPresets, SummarizerScript::checkSyntax);
    std::lock_guard lock(cache.lock);
    cache.last.emplace(std::move(scriptPresets), text);
    return text;
}

SummarizerScriptState state(const std::vector<SummarizePresetRecord>& presets) {
    const auto url = scriptURL();
    if (!url) {
        return SummarizerScriptState::notInstalled;
    }
    const auto installed = readUTF8TextFile(*url);
    if (!installed) {
        return SummarizerScriptState::notInstalled;
    }
    if (unicode::nfc(*installed) != unicode::nfc(scriptText(presets))) {
        return SummarizerScriptState::outdated;
    }
    return SummarizerScriptState::installed;
}

void write(const std::string& text, const std::filesystem::path& folder) {
    const std::filesystem::path target = folder / SummarizerScript::fileName;
    replaceFileAtomically(text, target, 0755);
    std::filesystem::permissions(target, static_cast<std::filesystem::perms>(0755),
                                 std::filesystem::perm_options::replace);
}

SummarizerScriptState install(const std::filesystem::path& folder,
                              const std::vector<SummarizePresetRecord>& presets) {
    const auto expected = scriptsFolder();
    if (!expected) {
        throw InstallError::unavailable();
    }
    if (OutputFolderValidator::comparisonKey(folder) != OutputFolderValidator::comparisonKey(*expected)) {
        throw InstallError::wrongFolder(folder.string(), expected->string());
    }
    createPrivateDirectories(folder);
    write(scriptText(presets), folder);
    AppLog::write(LogMessage::of("summariser: installed ", SummarizerScript::fileName, " in ", folder));
    return state(presets);
}

SummarizerScriptState refreshIfOutdated(const std::vector<SummarizePresetRecord>& presets) {
    const SummarizerScriptState current = state(presets);
    const auto folder = scriptsFolder();
    if (current != SummarizerScriptState::outdated || !folder) {
        return current;
    }
    try {
        write(scriptText(presets), *folder);
        AppLog::write(
            LogMessage::of("summariser: rewrote ", SummarizerScript::fileName, " for the current presets"));
    } catch (const std::exception& error) {
        AppLog::write(LogMessage::of("summariser: rewriting ", SummarizerScript::fileName,
                                     " failed: ", logError(error)));
    }
    return state(presets);
}

} // namespace SummarizerScriptInstaller

} // namespace corvane
