#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The page the browser shows once a sign-in has ended: one self-contained HTML document
// (styles and icons inline, no script, nothing fetched).
namespace OAuthBrowserPage {

enum class Outcome { success, failure, stopped };

std::string_view toString(Outcome outcome);

std::string html(Outcome outcome, const std::string& title, const std::optional<std::string>& detail,
                 const std::string& note);

// "Sign-in stopped", built once per process.
const std::string& stoppedPage();

} // namespace OAuthBrowserPage

} // namespace corvane
