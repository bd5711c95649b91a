#include "core/tree/RawMessageMaterializer.h"

#include "core/gmail/Base64URLDecoder.h"
#include "core/storage/MessageRepository.h"
#include "core/tree/TreeFiles.h"

#include <sys/stat.h>

namespace corvane {

std::string RawMessageMaterializer::decodeRaw(std::string_view raw) {
    return Base64URLDecoder::decode(raw);
}

std::filesystem::path RawMessageMaterializer::materialize(const std::string& accountId, const std::string& messageId,
                                                          std::chrono::system_clock::time_point now,
                                                          std::stop_token stop) const {
    const auto file = storagePaths_.rawMessageURL(accountId, messageId);
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        const auto bytes = decodeRaw(gmail_->rawMessage(accountId, messageId, stop));
        storagePaths_.ensureBlobDirectory(accountId, messageId);
        // Private mail: readable by the user alone.
        replaceFileAtomically(bytes, file, 0600);
    }
    MessageRepository(dbPool_).markRawCached(accountId, messageId, now);
    return file;
}

} // namespace corvane
