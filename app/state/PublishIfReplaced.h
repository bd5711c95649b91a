#pragma once

#include "app/state/Observed.h"
#include "app/state/WorkerPool.h"
#include "core/platform/AllocatorArenas.h"

#include <algorithm>
#include <utility>

namespace corvane {

// Publishes a snapshot's per-Smart-Folder lists, which are kept while unchanged: the same keys
// with the same lists mean no change, and nothing is compared. What is let go is freed on a
// worker: the lists of a large mailbox take long to free.
template <class Owner, class Shared>
void publishIfReplaced(Owner& owner, ById<Shared>& stored, ById<Shared> value, void (Owner::*changed)(),
                       WorkerPool& workers) {
    const bool same = std::equal(
        stored.begin(), stored.end(), value.begin(), value.end(),
        [](const auto& a, const auto& b) { return a.first == b.first && a.second.isSameAs(b.second); });
    if (!same) {
        std::swap(stored, value);
    }
    workers.pool().start([value = std::move(value), same]() mutable {
        {
            const ById<Shared> freed = std::move(value);
        }
        if (!same) {
            releaseFreedMemory();
        }
    });
    if (!same) {
        Q_EMIT(owner.*changed)();
    }
}

} // namespace corvane
