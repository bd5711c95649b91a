#pragma once

#include <filesystem>

namespace corvane::testing {

// Mounts for tests, made in a mount namespace of the calling process's own (call them in a
// child process, before it starts threads): nothing outside sees them, and they end with the
// process. Each returns false where the process may not mount, as for an ordinary user.

// The folder, as seen by this process, on a file system mounted read-only.
bool bindReadOnly(const std::filesystem::path& folder);

// A FUSE mount at the folder whose server has gone, as a crashed sshfs or a dropped network
// drive leaves one: every look-up below it fails with ENOTCONN.
bool mountDeadFuse(const std::filesystem::path& at);

} // namespace corvane::testing
