// Symbolic icons keep their size and shape at every screen's ratio, also beside a 200 % screen
// (the test screens have one), where Qt asks icons for twice the pixels.
#include "app/ui/kit/ThemeIcon.h"

#include <gtest/gtest.h>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

namespace corvane {
namespace {

TEST(ThemeIcon, ASymbolicIconIsAsLargeAsAskedBesideA200PercentScreen) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0) << "the test screens include one at 200 %";
    const QIcon icon = labelSymbol();
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QPixmap pixmap = icon.pixmap(QSize(18, 18), ratio);
        EXPECT_EQ(pixmap.deviceIndependentSize(), QSizeF(18, 18));
        // The tag's shape, not a filled square: its corners stay clear.
        const QImage image = pixmap.toImage();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_GT(qAlpha(image.pixel(image.width() / 2, image.height() / 2)), 0);
    }
    const QPixmap atAppRatio = icon.pixmap(QSize(18, 18));
    EXPECT_EQ(atAppRatio.deviceIndependentSize(), QSizeF(18, 18)) << "as a tool button asks";
}

} // namespace
} // namespace corvane
