#pragma once

#include <QString>

namespace corvane {

// The version of this build, as the build system's project declares it ("0.1.0").
QString applicationVersion();

} // namespace corvane
