/*
 * Returns CORVANE_VERSION, which must be a string literal for QStringLiteral to accept it.
 */
#include "app/state/ApplicationVersion.h"

#ifndef CORVANE_VERSION
#error "the build passes the project's version as CORVANE_VERSION"
#endif

namespace corvane {

QString applicationVersion() {
    return QStringLiteral(CORVANE_VERSION);
}

} // namespace corvane
