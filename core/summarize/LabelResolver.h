#pragma once

#include "core/model/Records.h"

#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// What a typed label name stands for among the stored labels.
struct LabelResolution {
    struct Unique {
        LabelRecord label;
        bool operator==(const Unique&) const = default;
    };
    struct Ambiguous {
        // Every match, in the order of the candidates.
        std::vector<LabelRecord> labels;
        bool operator==(const Ambiguous&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };

    std::variant<Unique, Ambiguous, None> value;

    static LabelResolution unique(LabelRecord label) { return {Unique{std::move(label)}}; }
    static LabelResolution ambiguous(std::vector<LabelRecord> labels) {
        return {Ambiguous{std::move(labels)}};
    }
    static LabelResolution none() { return {None{}}; }

    bool operator==(const LabelResolution&) const = default;
};

namespace LabelResolver {

// Matches ignoring case (Unicode case folding, no locale) and canonical differences, but
// not accents; nothing is trimmed.
LabelResolution resolve(std::string_view name, const std::vector<LabelRecord>& labels);

} // namespace LabelResolver

} // namespace corvane
