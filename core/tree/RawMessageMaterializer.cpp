#include "core/tree/RawMessageMaterializer.h"

#include "core/gmail/Base64URLDecoder.h"
#include "core/storage/MessageRepository.h"
#include "core/tree/TreeFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane {

namespace {

// An exclusive lock on a message's cache folder, across threads and processes: writes into
// it take turns, so clearing leftovers never removes another write's temporary file.
class CacheFolderLock {
public:
    explicit CacheFolderLock(const std::filesystem::path& folder)
        : descriptor_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (descriptor_ < 0) {
            throw std::filesystem::filesystem_error("open", folder,
                                                    std::error_code(errno, std::generic_category()));
        }
        while (::flock(descriptor_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                const int error = errno;
                ::close(descriptor_);
                throw std::filesystem::filesystem_error("flock", folder,
                                                        std::error_code(error, std::generic_category()));
            }
        }
    }
    ~CacheFolderLock() { ::close(descriptor_); }
    CacheFolderLock(const CacheFolderLock&) = delete;
    CacheFolderLock& operator=(const CacheFolderLock&) = delete;

private:
    int descriptor_;
};

} // namespace

std::string RawMessageMaterializer::decodeRaw(std::string_view raw) {
    return Base64URLDecoder::decode(raw);
}

std::filesystem::path RawMessageMaterializer::materialize(const std::string& accountId,
                                                          const std::string& messageId,
                                                          std::chrono::system_clock::time_point now,
                                                          std::stop_token stop) const {
    const auto file = storagePaths_.rawMessageURL(accountId, messageId);
    struct stat info{};
    if (::stat(file.c_str(), &info) != 0) {
        const auto bytes = decodeRaw(gmail_->rawMessage(accountId, messageId, stop));
        const auto folder = storagePaths_.ensureBlobDirectory(accountId, messageId);
        const CacheFolderLock lock(folder);
        // A process killed mid-write left its temporary file here, and nothing else ever looks.
        removeLeftoverTemporaryFilesBelow(folder);
        // Private mail: readable by the user alone.
        replaceFileAtomically(bytes, file, 0600);
    }
    MessageRepository(dbPool_).markRawCached(accountId, messageId, now);
    return file;
}

} // namespace corvane
