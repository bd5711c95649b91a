#pragma once

#include "core/notify/MenuBarStatus.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <map>
#include <memory>

class QSvgRenderer;

namespace corvane {

using MenuBarIconBadge = MenuBarStatus::Badge;

// The tray item's 18 × 18 image: the artwork as drawn, in a dark and a light tone so that it reads
// on a light and a dark tray alike (the tray's colour is not known), faded while syncing is paused,
// or with a dot at the top right in the same two tones, parted from it by a clear ring, when
// something needs the user. One icon per badge is made and kept for the life of the object.
class MenuBarIconImages {
public:
    static constexpr int size = 18;
    static inline const QString defaultAsset = QStringLiteral(":/corvane/menu-bar-icon.svg");
    // The artwork's two tones.
    static inline const QColor darkTone = QColor(0x1c, 0x1c, 0x1c);
    static inline const QColor lightTone = QColor(0xf5, 0xf5, 0xf5);

    // A missing or unreadable asset leaves only the badge.
    explicit MenuBarIconImages(const QString& assetPath = defaultAsset);
    ~MenuBarIconImages();

    // Painted at the size asked for.
    QIcon statusItemImage(MenuBarIconBadge badge);
    // The image at `scale` (1 or 2), for the icon and for tests.
    QImage render(MenuBarIconBadge badge, qreal scale) const;

private:
    std::shared_ptr<QSvgRenderer> asset_;
    std::map<MenuBarIconBadge, QIcon> cache_;
};

} // namespace corvane
