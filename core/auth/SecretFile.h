#pragma once

#include "core/base/LoggableError.h"

#include <filesystem>
#include <string>

namespace corvane {

class SecretFileError : public CorvaneError, public LoggableError {
public:
    explicit SecretFileError(const std::string& message) : CorvaneError(message) {}
    std::string message() const { return what(); }
};

// Files that hold secrets: created 0600 under folders created 0700, and replaced only by a
// rename, so a crash or a failed write never leaves a partial secret under the final name.
namespace secretFile {

// ".<name>.<UUID>.tmp" beside the target.
std::filesystem::path temporaryPath(const std::filesystem::path& target);

// Writes the bytes to a fresh temporary file (0600, fsync'd), renames it over the target and
// flushes the folder. Throws AtomicFileError (a std::system_error carrying the errno); the
// temporary file never stays behind.
void writeAtomically(const std::string& bytes, const std::filesystem::path& target);

// The same, reporting failures as SecretFileError in words a user can act on.
void write(const std::string& bytes, const std::filesystem::path& target);

} // namespace secretFile

} // namespace corvane
