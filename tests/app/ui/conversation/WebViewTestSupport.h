#pragma once

#include <QString>
#include <QVariant>

namespace corvane {
class MessageWebPage;
}

namespace corvane::testing {

// Evaluates a script in the application's own world (page scripts are off) and waits for it.
QVariant evaluate(MessageWebPage& page, const QString& script);

} // namespace corvane::testing
