#include "tests/app/ui/conversation/WebViewTestSupport.h"

#include "app/ui/conversation/MessageWebPage.h"

#include <QTest>
#include <QWebEngineScript>

namespace corvane::testing {

QVariant evaluate(MessageWebPage& page, const QString& script) {
    QVariant result;
    bool done = false;
    page.runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 10000);
    return result;
}

} // namespace corvane::testing
