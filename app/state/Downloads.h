#pragma once

#include "app/state/Observed.h"

#include <QObject>

#include <cstdint>

namespace corvane {

// The downloaded copies of raw messages: the bytes they hold, in all and by Smart Folder, and
// whether any were ever kept, as each snapshot gives them; and the Smart Folders whose copies the
// Smart Folder commands are removing.
class Downloads final : public QObject {
    Q_OBJECT

public:
    CORVANE_OBSERVED(std::int64_t, downloadedBytes, DownloadedBytes)
    CORVANE_OBSERVED(ById<std::int64_t>, downloadedBytesByMapping, DownloadedBytesByMapping)
    CORVANE_OBSERVED(bool, hasDownloadHistory, HasDownloadHistory)
    CORVANE_OBSERVED_EDITED(IdSet, evictingMappingIds, EvictingMappingIds)

Q_SIGNALS:
    void downloadedBytesChanged();
    void downloadedBytesByMappingChanged();
    void hasDownloadHistoryChanged();
    void evictingMappingIdsChanged();
};

} // namespace corvane
