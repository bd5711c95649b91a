#pragma once

#include <QColor>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <string>

class QSignalSpy;

namespace corvane {
class FittingMessageWebView;
class MessageWebPage;
class MessageWebProfile;
} // namespace corvane

namespace corvane::testing {

// How long a test waits for the engine to load, lay out or answer: generous, for a busy machine.
inline constexpr std::chrono::seconds engineTimeout{60};

// Evaluates a script in the application's own world (page scripts are off) and waits for it.
QVariant evaluate(MessageWebPage& page, const QString& script);

// Waits until a fitting view has its measured height, its page lays out at that height and the
// engine has drawn frames of it since, down to content near its bottom (a fitted page has some):
// what a grab shows then is the fitted page.
bool waitUntilDrawnFitted(FittingMessageWebView& view);
// Waits until the engine has drawn frames of the page as it lays out now.
bool waitUntilDrawn(MessageWebPage& page);

// The centre of the element with `id` in the page's viewport; a null point when there is none.
QPoint centreOf(MessageWebPage& page, const QString& id);
// Clicks the link with `id`, which the view hands back as `url`, until `links` (a spy on the
// view's linkActivated) has it: then every click before it has been decided. A click while the
// page still refuses the one before may go unseen, hence again. A page that was left is waited
// for until it is back. False when it never comes.
bool clickUntilReported(FittingMessageWebView& view, QSignalSpy& links, const QString& id, const QUrl& url);
// How often the profile was asked for the served page.
long servedRequests(MessageWebProfile& profile, const QUrl& served);
// A 40 by 30 PNG of one colour.
std::string pngImage(const QColor& colour);

} // namespace corvane::testing
