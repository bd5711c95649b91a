#pragma once

#include "core/notify/AppLog.h"
#include "core/notify/InMemoryUnifiedLog.h"
#include "core/summarize/SummarizerScriptInstaller.h"
#include "tests/summarize/SummarizeTestSupport.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace corvane::testing {

// Points the scripts folder at a fresh temporary folder, makes the script's login-shell probe
// a plain /bin/sh, and collects what is logged.
class ScriptsFolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        remember("SHELL");
        remember(std::string(SummarizerScriptInstaller::scriptsFolderEnvironmentVariable));
        ::setenv("SHELL", "/bin/sh", 1);
        ::setenv(std::string(SummarizerScriptInstaller::scriptsFolderEnvironmentVariable).c_str(),
                 folder.c_str(), 1);
        AppLog::setUnifiedLog(log);
    }
    void TearDown() override {
        AppLog::setUnifiedLog(nullptr);
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    bool logged(const std::string& text) const {
        for (const auto& entry : log->entries()) {
            if (entry.publicText.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    TemporaryDirectory directory;
    PrivateTemporaryFolder temporary{directory / "tmp"};
    std::filesystem::path folder = directory / "scripts";
    std::shared_ptr<InMemoryUnifiedLog> log = std::make_shared<InMemoryUnifiedLog>();

private:
    void remember(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace corvane::testing
