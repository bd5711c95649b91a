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

// The tray item's 18 × 18 template image: the artwork in the palette's text colour, faded while
// syncing is paused, or with a dot at the top right, parted from it by a clear ring, when
// something needs the user. One icon per badge is made and kept for the life of the object.
class MenuBarIconImages {
public:
    static constexpr int size = 18;
    static inline const QString defaultAsset = QStringLiteral(":/corvane/menu-bar-icon.svg");

    // A missing or unreadable asset leaves only the badge.
    explicit MenuBarIconImages(const QString& assetPath = defaultAsset);
    ~MenuBarIconImages();

    // Painted at the size asked for, with the palette's colour at that moment.
    QIcon statusItemImage(MenuBarIconBadge badge);
    // Makes the next statusItemImage() a new icon, for a tray that must draw it again.
    void forgetIcons() { cache_.clear(); }
    // The image at `scale` (1 or 2) in `colour`, for the icon and for tests.
    QImage render(MenuBarIconBadge badge, qreal scale, const QColor& colour) const;

private:
    std::shared_ptr<QSvgRenderer> asset_;
    std::map<MenuBarIconBadge, QIcon> cache_;
};

} // namespace corvane
