#pragma once

#include <algorithm>
#include <cstdint>

namespace corvane {

// Where the overlap slider of a preset's editor runs and stands for the stored numbers.
struct OverlapSlider {
    std::int64_t maximum = 1;
    std::int64_t position = 0;
    bool enabled = false;

    bool operator==(const OverlapSlider&) const = default;

    // From 0 to min(max(batch - 1, 1), 50), never beyond its end; disabled until a batch has
    // room for overlap.
    static OverlapSlider of(std::int64_t batchSize, std::int64_t overlap) {
        const std::int64_t room = batchSize - 1;
        return {std::min<std::int64_t>(std::max<std::int64_t>(room, 1), 50),
                std::max<std::int64_t>(0, std::min({overlap, room, std::int64_t{50}})), room > 0};
    }
};

} // namespace corvane
