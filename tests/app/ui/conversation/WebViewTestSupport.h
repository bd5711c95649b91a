#pragma once

#include <QString>
#include <QVariant>

namespace corvane {
class FittingMessageWebView;
class MessageWebPage;
} // namespace corvane

namespace corvane::testing {

// Evaluates a script in the application's own world (page scripts are off) and waits for it.
QVariant evaluate(MessageWebPage& page, const QString& script);

// Waits until a fitting view has its measured height, its page lays out at that height and the
// engine has drawn frames of it since, down to content near its bottom (a fitted page has some):
// what a grab shows then is the fitted page.
bool waitUntilDrawnFitted(FittingMessageWebView& view);
// Waits until the engine has drawn frames of the page as it lays out now.
bool waitUntilDrawn(MessageWebPage& page);

} // namespace corvane::testing
