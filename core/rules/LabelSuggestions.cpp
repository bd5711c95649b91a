#include "core/rules/LabelSuggestions.h"

#include "core/model/RuleTimeText.h"
#include "core/text/UnicodeText.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/sortkey.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace corvane::LabelSuggestions {

namespace {

bool isUser(const LabelRecord& label) {
    return label.type == "user";
}

bool hasWordStartingWith(std::string_view text, std::string_view query) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of(" -_/", start), text.size());
        if (end > start && text.substr(start, end - start).starts_with(query)) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

std::optional<int> rankOf(const std::string& text, std::string_view query, bool user) {
    const std::string lower = ruletext::lowercased(text);
    if (std::string_view(lower).starts_with(query)) {
        return 0;
    }
    if (hasWordStartingWith(lower, query)) {
        return 1;
    }
    if (user && lower.find(query) != std::string::npos) {
        return 2;
    }
    return std::nullopt;
}

struct Candidate {
    const LabelRecord* label;
    int rank;
    bool user;
    std::string sortKey; // collation key bytes
};

std::unique_ptr<icu::Collator> makeCollator(const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(where, status));
    if (U_FAILURE(status) || !collator) {
        return nullptr;
    }
    collator->setStrength(icu::Collator::SECONDARY); // letter case does not count; accents do
    return collator;
}

std::string collationKey(const icu::Collator* collator, const std::string& text) {
    if (!collator) {
        return text;
    }
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    icu::CollationKey key;
    UErrorCode status = U_ZERO_ERROR;
    collator->getCollationKey(unicode, key, status);
    int32_t length = 0;
    const uint8_t* bytes = key.getByteArray(length);
    return U_FAILURE(status) || !bytes ? text : std::string(reinterpret_cast<const char*>(bytes), length);
}

} // namespace

std::vector<LabelRecord> ranked(const std::vector<LabelRecord>& labels, std::string_view query,
                                const SearchTexts& names, const std::string& locale) {
    const std::string normalized = ruletext::lowercased(unicode::trim(query, unicode::isWhitespace));
    const auto collator = makeCollator(locale);
    std::vector<Candidate> kept;
    for (const auto& label : labels) {
        const auto texts = names(label);
        const bool user = isUser(label);
        std::optional<int> best;
        if (normalized.empty()) {
            best = 0;
        } else {
            for (const auto& text : texts) {
                if (const auto rank = rankOf(text, normalized, user); rank && (!best || *rank < *best)) {
                    best = rank;
                }
            }
        }
        if (!best) {
            continue;
        }
        const std::string& sortText = texts.empty() ? label.name : texts.front();
        kept.push_back(Candidate{&label, *best, user, collationKey(collator.get(), sortText)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Candidate& a, const Candidate& b) {
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        if (a.user != b.user) {
            return a.user;
        }
        if (a.sortKey != b.sortKey) {
            return a.sortKey < b.sortKey;
        }
        return a.label->accountId < b.label->accountId;
    });
    std::vector<LabelRecord> result;
    result.reserve(kept.size());
    for (const auto& candidate : kept) {
        result.push_back(*candidate.label);
    }
    return result;
}

} // namespace corvane::LabelSuggestions
