#include "tests/app/support/Screenshot.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace corvane::testing {

QDir screenshotsFolder() {
    // A run as another user (scripts/run-unprivileged) cannot write into the build folder.
    const QString overridden = qEnvironmentVariable("CORVANE_SCREENSHOTS_DIR");
    const QDir folder(overridden.isEmpty() ? QStringLiteral(CORVANE_SCREENSHOTS_DIR) : overridden);
    folder.mkpath(".");
    return folder;
}

void saveScreenshot(QWidget* window, const QString& name) {
    ASSERT_NE(window, nullptr);
    const QDir folder = screenshotsFolder();
    ASSERT_TRUE(folder.exists());
    const QPixmap picture = window->grab();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(folder.filePath(name + ".png")));
}

} // namespace corvane::testing
