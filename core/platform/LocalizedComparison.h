#pragma once

#include <unicode/uversion.h>

#include <memory>
#include <string_view>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace corvane {

// Case-insensitive, accent-sensitive ordering of names in the user's locale, as a person
// expects a sorted list of names to read.
class LocalizedComparison {
public:
    LocalizedComparison();
    ~LocalizedComparison();
    LocalizedComparison(LocalizedComparison&&) noexcept;
    LocalizedComparison& operator=(LocalizedComparison&&) noexcept;

    // Negative, zero or positive as `a` sorts before, equal to or after `b`.
    int compare(std::string_view a, std::string_view b) const;
    bool less(std::string_view a, std::string_view b) const { return compare(a, b) < 0; }

private:
    std::unique_ptr<icu::Collator> collator_;
};

} // namespace corvane
