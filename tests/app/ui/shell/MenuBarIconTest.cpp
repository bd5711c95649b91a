#include "app/ui/shell/MenuBarIcon.h"

#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QPainter>

namespace corvane {
namespace {

const QColor green(0, 255, 0);

// Artwork that covers the whole image, so every key point shows what the badge did to it.
class MenuBarIconTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile svg(solidAsset);
        ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
        svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18" viewBox="0 0 18 18">)"
                  R"(<rect width="18" height="18" fill="#00ff00"/></svg>)");
    }

    static int alpha(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }
    static QColor opaque(const QImage& image, int x, int y) { return image.pixelColor(x, y).toRgb(); }

    testing::TemporaryDirectory folder;
    QString solidAsset = QString::fromStdString((folder / "solid.svg").string());
};

TEST_F(MenuBarIconTest, TheArtworkKeepsItsOwnColoursAndFadesWhilePaused) {
    MenuBarIconImages images(solidAsset);
    for (const qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage none = images.render(MenuBarIconBadge::none, scale);
        EXPECT_EQ(none.size(), QSize(18, 18) * scale);
        EXPECT_EQ(none.devicePixelRatio(), scale);
        EXPECT_EQ(opaque(none, 2 * scale, 15 * scale), green);
        EXPECT_EQ(opaque(none, 15 * scale, 3 * scale), green) << "no badge";

        const QImage paused = images.render(MenuBarIconBadge::paused, scale);
        EXPECT_NEAR(alpha(paused, 2 * scale, 15 * scale), 115, 1);
        EXPECT_NEAR(alpha(paused, 15 * scale, 3 * scale), 115, 1);
    }
}

TEST_F(MenuBarIconTest, AttentionPutsADotAtTheTopRightPartedByAClearRing) {
    MenuBarIconImages images(solidAsset);
    const QImage one = images.render(MenuBarIconBadge::attention, 1.0);
    EXPECT_EQ(opaque(one, 14, 2), MenuBarIconImages::lightTone);
    EXPECT_EQ(alpha(one, 14, 2), 255);
    EXPECT_EQ(alpha(one, 2, 15), 255) << "the artwork stays at full opacity";

    // At 2× the dot's centre is (30, 6): a light centre in a dark rim out to radius 5, then a clear
    // ring out to radius 7.
    const QImage two = images.render(MenuBarIconBadge::attention, 2.0);
    EXPECT_EQ(opaque(two, 29, 5), MenuBarIconImages::lightTone);
    EXPECT_EQ(alpha(two, 29, 5), 255);
    EXPECT_EQ(opaque(two, 30, 9), MenuBarIconImages::darkTone) << "the rim";
    EXPECT_EQ(alpha(two, 30, 11), 0) << "the ring below the dot";
    EXPECT_EQ(alpha(two, 24, 5), 0) << "the ring left of the dot";
    EXPECT_EQ(alpha(two, 30, 14), 255) << "the artwork beyond the ring";
    EXPECT_EQ(alpha(two, 30, 29), 255) << "the bottom right keeps the artwork";
}

TEST_F(MenuBarIconTest, WithoutArtworkOnlyTheDotIsDrawnAndItIsAtTheTop) {
    MenuBarIconImages images(QString::fromStdString((folder / "missing.svg").string()));
    const QImage attention = images.render(MenuBarIconBadge::attention, 2.0);
    EXPECT_EQ(alpha(attention, 29, 5), 255);
    EXPECT_EQ(alpha(attention, 29, 29), 0) << "y points down: the dot is not at the bottom";
    EXPECT_EQ(alpha(attention, 4, 30), 0);
    const QImage none = images.render(MenuBarIconBadge::none, 1.0);
    EXPECT_EQ(alpha(none, 9, 9), 0);
}

TEST_F(MenuBarIconTest, EachBadgeHasOneIconAndTheShippedArtworkLoads) {
    MenuBarIconImages images;
    const QIcon first = images.statusItemImage(MenuBarIconBadge::attention);
    EXPECT_EQ(images.statusItemImage(MenuBarIconBadge::attention).cacheKey(), first.cacheKey());
    EXPECT_NE(images.statusItemImage(MenuBarIconBadge::paused).cacheKey(), first.cacheKey());
    const QImage shipped = images.render(MenuBarIconBadge::none, 1.0);
    int covered = 0;
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 18; ++x) {
            covered += alpha(shipped, x, y) > 0 ? 1 : 0;
        }
    }
    EXPECT_GT(covered, 40) << "the envelope artwork is drawn";
    EXPECT_FALSE(first.pixmap(QSize(36, 36)).isNull());

    // The three badges side by side at 2×, on a light and on a dark tray, to look at.
    QImage sheet(3 * 36 + 4 * 8, 2 * 52, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&sheet);
    painter.fillRect(0, 0, sheet.width(), 52, Qt::white);
    painter.fillRect(0, 52, sheet.width(), 52, QColor(0x30, 0x30, 0x30));
    for (const int y : {8, 60}) {
        int x = 8;
        for (const auto badge :
             {MenuBarIconBadge::none, MenuBarIconBadge::attention, MenuBarIconBadge::paused}) {
            QImage image = images.render(badge, 2.0);
            image.setDevicePixelRatio(1.0);
            painter.drawImage(x, y, image);
            x += 44;
        }
    }
    painter.end();
    ASSERT_TRUE(QDir(CORVANE_SCREENSHOTS_DIR).mkpath("."));
    EXPECT_TRUE(sheet.save(QDir(CORVANE_SCREENSHOTS_DIR).filePath("tray-icon-badges.png")));
}

} // namespace
} // namespace corvane
