#pragma once

#include <concepts>
#include <exception>
#include <string>
#include <string_view>

namespace corvane {

// A Smart Folder as the log names it: anything with a text `id` and `displayName`
// (a MappingRecord).
template <class M>
concept LoggableMapping = requires(const M& mapping) {
    { mapping.id } -> std::convertible_to<std::string_view>;
    { mapping.displayName } -> std::convertible_to<std::string_view>;
};

// Pure functions that make text fit for the log. None throws; all may run on any thread.
namespace LogRedaction {

// The text with OAuth tokens, client secrets, bearer credentials and e-mail addresses redacted.
std::string scrub(std::string_view text);

// An address shortened to its first character, "…" and the part from the last "@" on.
std::string email(std::string_view address);

// The first eight characters of a Smart Folder's id (all of a shorter one).
std::string shortId(std::string_view mappingId);

// "folder " and the short id of the Smart Folder.
std::string folder(std::string_view mappingId);

template <LoggableMapping M> std::string folder(const M& mapping) {
    return folder(std::string_view(mapping.id));
}

// A description of the error that is safe for the redacted form.
std::string describe(const std::exception& error);
std::string describe(const std::exception_ptr& error);

} // namespace LogRedaction
} // namespace corvane
