#include "core/auth/SecretFile.h"

#include "core/platform/AtomicFile.h"
#include "core/platform/Uuid.h"
#include "core/storage/StoragePaths.h"

#include <cstring>

namespace corvane::secretFile {

std::filesystem::path temporaryPath(const std::filesystem::path& target) {
    return target.parent_path() /
           ("." + target.filename().string() + "." + Uuid::random().toString() + ".tmp");
}

void writeAtomically(const std::string& bytes, const std::filesystem::path& target) {
    createPrivateDirectories(target.parent_path());
    atomicFile::replace(bytes, target, temporaryPath(target), 0600);
}

void write(const std::string& bytes, const std::filesystem::path& target) {
    try {
        writeAtomically(bytes, target);
    } catch (const AtomicFileError& error) {
        if (error.step() == AtomicFileError::Step::write) {
            throw SecretFileError("Cannot write " + error.path1().string() + ".");
        }
        throw SecretFileError("Cannot install " + target.string() + ": " +
                              std::strerror(error.code().value()) + ".");
    }
}

} // namespace corvane::secretFile
