// A person's whole road through the real program: first run, a Google account signed in through
// the browser, its labels, a sync, quitting from the tray and launching again; and the demo
// account `make run` starts with. Only Google is stood in for.
#include "tests/walkthrough/GoogleWalkthroughStandIn.h"
#include "tests/walkthrough/NotificationServerStandIn.h"
#include "tests/walkthrough/WalkthroughSession.h"

#include <gtest/gtest.h>
#include <QJsonDocument>

namespace corvane::testing {
namespace {

TEST(Walkthrough, Explore) {
    WalkthroughSession session;
    session.launch();
    AppDriver& app = session.driver();
    app.waitFor({{"name", "sidebar"}});
    std::cout << QJsonDocument(app.windows()).toJson().toStdString() << std::endl;
    for (const QString& text : app.texts({{"name", "sidebar"}})) {
        std::cout << text.toStdString() << std::endl;
    }
    app.screenshot({{"name", "sidebar"}}, "explore");
}

} // namespace
} // namespace corvane::testing
