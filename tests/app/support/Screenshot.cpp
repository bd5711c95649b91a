#include "tests/app/support/Screenshot.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace corvane::testing {

void saveScreenshot(QWidget* window, const QString& name) {
    ASSERT_NE(window, nullptr);
    const QDir folder(CORVANE_SCREENSHOTS_DIR);
    ASSERT_TRUE(folder.mkpath("."));
    const QPixmap picture = window->grab();
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(folder.filePath(name + ".png")));
}

} // namespace corvane::testing
