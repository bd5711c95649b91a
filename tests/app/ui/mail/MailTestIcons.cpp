#include "app/ui/kit/ThemeIcon.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

// Offscreen there is no desktop theme; the mail pieces draw the installed fallback's symbols.
class FallbackIcons final : public ::testing::Environment {
public:
    void SetUp() override { useFallbackIconTheme(); }
};

const auto* const icons = ::testing::AddGlobalTestEnvironment(new FallbackIcons);

} // namespace
} // namespace corvane::testing
