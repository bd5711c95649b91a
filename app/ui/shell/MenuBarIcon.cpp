#include "app/ui/shell/MenuBarIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

namespace corvane {

namespace {

constexpr qreal pausedOpacity = 0.45;
// The badge's centre: (15, 15) from the bottom left, so 3 from the top in Qt's downward y.
constexpr QPointF badgeCentre{15.0, 3.0};
constexpr qreal clearRadius = 3.5;
constexpr qreal dotRadius = 2.5;

// The dot's light centre; the rest of its radius is its dark rim.
constexpr qreal dotCentreRadius = 1.5;

QImage paint(QSvgRenderer* asset, MenuBarIconBadge badge, qreal scale) {
    const int pixels = qRound(MenuBarIconImages::size * scale);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QRectF whole(0, 0, MenuBarIconImages::size, MenuBarIconImages::size);
    if (asset && asset->isValid()) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(badge == MenuBarIconBadge::paused ? pausedOpacity : 1.0);
        painter.scale(scale, scale);
        asset->render(&painter, whole);
    }
    if (badge == MenuBarIconBadge::attention) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.setPen(Qt::NoPen);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        painter.drawEllipse(badgeCentre, clearRadius, clearRadius);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // In the artwork's two tones, so it reads on any tray as well.
        painter.setBrush(MenuBarIconImages::darkTone);
        painter.drawEllipse(badgeCentre, dotRadius, dotRadius);
        painter.setBrush(MenuBarIconImages::lightTone);
        painter.drawEllipse(badgeCentre, dotCentreRadius, dotCentreRadius);
    }
    image.setDevicePixelRatio(scale);
    return image;
}

// Draws the image at the size each use asks for.
class BadgeIconEngine final : public QIconEngine {
public:
    BadgeIconEngine(std::shared_ptr<QSvgRenderer> asset, MenuBarIconBadge badge)
        : asset_(std::move(asset)), badge_(badge) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        const qreal scale =
            rect.width() / qreal(MenuBarIconImages::size) * painter->device()->devicePixelRatioF();
        painter->drawImage(rect, corvane::paint(asset_.get(), badge_, scale));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const qreal scale = std::max(size.width(), size.height()) / qreal(MenuBarIconImages::size);
        QImage image = corvane::paint(asset_.get(), badge_, scale);
        image.setDevicePixelRatio(1.0);
        return QPixmap::fromImage(image);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(MenuBarIconImages::size, MenuBarIconImages::size),
                QSize(2 * MenuBarIconImages::size, 2 * MenuBarIconImages::size)};
    }

    QIconEngine* clone() const override { return new BadgeIconEngine(asset_, badge_); }

private:
    std::shared_ptr<QSvgRenderer> asset_;
    MenuBarIconBadge badge_;
};

} // namespace

MenuBarIconImages::MenuBarIconImages(const QString& assetPath) {
    auto renderer = std::make_shared<QSvgRenderer>(assetPath);
    if (renderer->isValid()) {
        asset_ = std::move(renderer);
    }
}

MenuBarIconImages::~MenuBarIconImages() = default;

QIcon MenuBarIconImages::statusItemImage(MenuBarIconBadge badge) {
    if (const auto found = cache_.find(badge); found != cache_.end()) {
        return found->second;
    }
    QIcon icon(new BadgeIconEngine(asset_, badge));
    cache_.emplace(badge, icon);
    return icon;
}

QImage MenuBarIconImages::render(MenuBarIconBadge badge, qreal scale) const {
    return paint(asset_.get(), badge, scale);
}

} // namespace corvane
