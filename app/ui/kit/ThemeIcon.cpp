#include "app/ui/kit/ThemeIcon.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStandardPaths>
#include <QStringList>

#include <functional>

namespace corvane {

namespace {

// A symbolic (one-colour) icon drawn in the palette's text colour at the moment it is painted,
// so it reads on a dark theme as on a light one: the theme's files are dark grey.
class SymbolicIconEngine final : public QIconEngine {
public:
    explicit SymbolicIconEngine(QIcon source) : source_(std::move(source)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap tinted = pixmap(rect.size() * ratio, mode, state);
        tinted.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, tinted);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // `size` is in device pixels: asked at ratio 1, not at the largest screen's, which would
        // make it that much larger (on a desktop with a 200 % screen the bell filled its button).
        QPixmap result = source_.pixmap(size, 1.0, QIcon::Normal, state);
        if (result.isNull()) {
            return result;
        }
        QPainter painter(&result);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), colour(mode));
        return result;
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return source_.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return source_.availableSizes(mode, state);
    }
    QString iconName() override { return source_.name(); }
    bool isNull() override { return source_.isNull(); }
    QString key() const override { return QStringLiteral("corvane-symbolic"); }
    QIconEngine* clone() const override { return new SymbolicIconEngine(source_); }

private:
    static QColor colour(QIcon::Mode mode) {
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::WindowText);
        case QIcon::Selected:
            return palette.color(QPalette::HighlightedText);
        default:
            return palette.color(QPalette::WindowText);
        }
    }

    QIcon source_;
};

} // namespace

QIcon symbolicIcon(const QIcon& source) {
    return source.isNull() ? source : QIcon(new SymbolicIconEngine(source));
}

QIcon themeIcon(const QString& name, const QIcon& fallback) {
    if (name.endsWith(QLatin1String("-symbolic"))) {
        return QIcon::hasThemeIcon(name) ? symbolicIcon(QIcon::fromTheme(name)) : fallback;
    }
    if (QIcon::hasThemeIcon(name)) {
        return QIcon::fromTheme(name);
    }
    const QString symbolic = name + QLatin1String("-symbolic");
    return QIcon::hasThemeIcon(symbolic) ? symbolicIcon(QIcon::fromTheme(symbolic)) : fallback;
}

namespace {

// A one-coloured icon drawn on a 16-unit square at the sizes views ask for, tinted like the
// theme's symbolic icons.
QIcon drawnSymbol(const std::function<void(QPainter&)>& draw) {
    QIcon drawn;
    for (const int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 16.0, size / 16.0);
        draw(painter);
        painter.end();
        drawn.addPixmap(pixmap);
    }
    return symbolicIcon(drawn);
}

} // namespace

QIcon labelSymbol() {
    // A tag: a rounded body with a pointed left end and a punched hole. The freedesktop names
    // have no label symbol, so it is drawn.
    return drawnSymbol([](QPainter& painter) {
        QPainterPath tag;
        tag.moveTo(1.5, 8);
        tag.lineTo(6, 3);
        tag.lineTo(13, 3);
        tag.quadTo(14.5, 3, 14.5, 4.5);
        tag.lineTo(14.5, 11.5);
        tag.quadTo(14.5, 13, 13, 13);
        tag.lineTo(6, 13);
        tag.closeSubpath();
        QPainterPath hole;
        hole.addEllipse(QPointF(6.5, 8), 1.3, 1.3);
        painter.fillPath(tag.subtracted(hole), Qt::black);
    });
}

QIcon dateSymbol() {
    // A calendar page: the theme's where it has one, else drawn the same way as the tag.
    return themeIcon(QStringLiteral("x-office-calendar-symbolic"), drawnSymbol([](QPainter& painter) {
                         QPainterPath page;
                         page.addRoundedRect(QRectF(1.5, 2.5, 13, 12), 2, 2);
                         QPainterPath inside;
                         inside.addRect(QRectF(3, 6.5, 10, 6.5));
                         painter.fillPath(page.subtracted(inside), Qt::black);
                         for (int row = 0; row < 2; ++row) {
                             for (int column = 0; column < 3; ++column) {
                                 painter.fillRect(QRectF(4 + column * 3, 8 + row * 2.5, 2, 1.5), Qt::black);
                             }
                         }
                     }));
}

void useFallbackIconTheme() {
    // Without a desktop platform theme Qt looks only in its resources; add the data folders.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons",
                                                           QStandardPaths::LocateDirectory)) {
        if (!paths.contains(folder)) {
            paths.append(folder);
        }
    }
    QIcon::setThemeSearchPaths(paths);
    QIcon::setFallbackThemeName("Adwaita");
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
        QIcon::setThemeName("Adwaita");
    }
}

} // namespace corvane
