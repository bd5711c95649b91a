/*
 * Compares the typed name with each stored label by a normalised Unicode key and reports no match,
 * one match or all of them. The labels themselves are returned unchanged.
 */
#include "core/summarize/LabelResolver.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace corvane::LabelResolver {

namespace {

// Canonically decomposed, case-folded and decomposed again, so equal keys mean equal names.
icu::UnicodeString comparisonKey(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString string =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (U_FAILURE(status)) {
        // Without the normaliser only case is ignored, so composed and decomposed spellings stay
        // different.
        return string.foldCase();
    }
    // "É" and "E" plus a combining acute both become "e" plus the accent; plain "E" becomes "e"
    // and does not match.
    icu::UnicodeString folded = nfd->normalize(string, status).foldCase();
    return nfd->normalize(folded, status);
}

} // namespace

LabelResolution resolve(std::string_view name, const std::vector<LabelRecord>& labels) {
    const icu::UnicodeString wanted = comparisonKey(name);
    std::vector<LabelRecord> matches;
    for (const auto& label : labels) {
        if (comparisonKey(label.name) == wanted) {
            matches.push_back(label);
        }
    }
    if (matches.empty()) {
        return LabelResolution::none();
    }
    if (matches.size() == 1) {
        return LabelResolution::unique(std::move(matches.front()));
    }
    // Typing "WORK" with labels "Work" and "work" ends here.
    return LabelResolution::ambiguous(std::move(matches));
}

} // namespace corvane::LabelResolver
