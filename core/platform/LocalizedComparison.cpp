#include "core/platform/LocalizedComparison.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace corvane {

namespace {

// Under LANG=C ICU picks en_US_POSIX, whose collation orders by code point and so puts every
// capital before every small letter; the root collation is what such a user still expects.
icu::Locale collationLocale() {
    const icu::Locale& locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX" ||
        std::string_view(locale.getLanguage()).empty()) {
        return icu::Locale::getRoot();
    }
    return locale;
}

} // namespace

LocalizedComparison::LocalizedComparison() {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(collationLocale(), status));
    if (U_FAILURE(status)) {
        collator_.reset();
        return;
    }
    collator_->setStrength(icu::Collator::SECONDARY);
}

LocalizedComparison::~LocalizedComparison() = default;
LocalizedComparison::LocalizedComparison(LocalizedComparison&&) noexcept = default;
LocalizedComparison& LocalizedComparison::operator=(LocalizedComparison&&) noexcept = default;

int LocalizedComparison::compare(std::string_view a, std::string_view b) const {
    if (collator_) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult order = collator_->compareUTF8(a, b, status);
        if (U_SUCCESS(status)) {
            return static_cast<int>(order);
        }
    }
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

} // namespace corvane
