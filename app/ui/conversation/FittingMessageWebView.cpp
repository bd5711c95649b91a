#include "app/ui/conversation/FittingMessageWebView.h"

#include "app/ui/conversation/MessageWebPage.h"
#include "app/ui/conversation/MessageWebProfile.h"
#include "app/ui/conversation/ReadingKeys.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/PaletteFollower.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineScript>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// The page's height. Standards mode: the root element's box, which holds the margins that
// collapse through the body. Quirks mode stretches the root and the body over the view, so
// there it is the bottom of the body's content and of its children's margins. Whatever still
// overflows the view makes it taller.
const QString measuringScript = QStringLiteral(
    "(() => {\n"
    "  const body = document.body;\n"
    "  if (!body) { return 0; }\n"
    "  const root = document.documentElement;\n"
    "  let height = 0;\n"
    "  if (document.compatMode === 'CSS1Compat') {\n"
    "    height = root.getBoundingClientRect().height;\n"
    "  } else {\n"
    "    const style = getComputedStyle(body);\n"
    "    const range = document.createRange();\n"
    "    range.selectNodeContents(body);\n"
    "    let deepest = range.getBoundingClientRect().bottom;\n"
    "    for (const element of body.children) {\n"
    "      const margin = parseFloat(getComputedStyle(element).marginBottom || '0');\n"
    "      deepest = Math.max(deepest, element.getBoundingClientRect().bottom + margin);\n"
    "    }\n"
    "    height = deepest + parseFloat(style.paddingBottom || '0') + "
    "parseFloat(style.borderBottomWidth || '0') + parseFloat(style.marginBottom || '0') + window.scrollY;\n"
    "  }\n"
    "  if (root.scrollHeight > root.clientHeight) { height = Math.max(height, root.scrollHeight); }\n"
    "  return Math.ceil(height);\n"
    "})()");

// The rounded card of a page drawn by its sender: over the page, the corners in the colour
// around it and a hairline along the edge. It takes no clicks.
class PageFrame final : public QWidget {
public:
    explicit PageFrame(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    static constexpr qreal radius = 8;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF outer = rect();
        QPainterPath card;
        card.addRoundedRect(outer, radius, radius);
        QPainterPath whole;
        whole.addRect(outer);
        painter.fillPath(whole.subtracted(card), palette().color(QPalette::Base));
        painter.setPen(QPen(Design::separator(palette()), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
};

} // namespace

PageColors pageColors(const QPalette& palette) {
    const QColor text = palette.color(QPalette::Text);
    const QColor background = palette.color(QPalette::Base);
    return {.dark = background.lightnessF() < text.lightnessF(),
            .text = text.name().toStdString(),
            .background = background.name().toStdString(),
            .link = palette.color(QPalette::Link).name().toStdString()};
}

FittingMessageWebView::FittingMessageWebView(MessageWebProfile& profile, Sizing sizing, QWidget* parent)
    : QWebEngineView(parent), profile_(&profile), page_(new MessageWebPage(profile.profile(), this)),
      sizing_(sizing) {
    QWebEngineView::setPage(page_);
    setAccessibleName(tr("Message"));
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    if (sizing_ == Sizing::fitting) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(contentHeight_);
    }
    connect(page_, &MessageWebPage::linkActivated, this, &FittingMessageWebView::linkActivated);
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        loaded_ = true;
        if (sizing_ == Sizing::fitting) {
            measuredWidth_ = width();
            measureHeight();
            QTimer::singleShot(300, Qt::PreciseTimer, this, [this] { measureHeight(); });
        }
        Q_EMIT pageLoaded(ok);
    });
}

FittingMessageWebView::~FittingMessageWebView() {
    alive_.reset();
    if (profile_ && !servedURL_.isEmpty()) {
        profile_->pages().remove(servedURL_);
    }
}

void FittingMessageWebView::setPage(const std::string& page, const QUrl& baseURL,
                                    const std::vector<PageImage>& images) {
    if (hasPage_ && page == shownPage_) {
        return;
    }
    hasPage_ = true;
    shownPage_ = page;
    if (!profile_) {
        return;
    }
    if (!servedURL_.isEmpty()) {
        profile_->pages().remove(servedURL_);
    }
    servedURL_ = profile_->pages().add(baseURL, QByteArray::fromStdString(page), images);
    loaded_ = false;
    page_->loadServedPage(servedURL_, servedURL_);
}

void FittingMessageWebView::setTransparent(bool transparent) {
    transparent_ = transparent;
    if (!followsPalette_) {
        // The page's background is the palette's until the next change of it.
        followsPalette_ = true;
        followPalette(this, [this] {
            page_->setBackgroundColor(transparent_ ? QColor(Qt::transparent)
                                                   : palette().color(QPalette::Base));
        });
        return;
    }
    page_->setBackgroundColor(transparent ? QColor(Qt::transparent) : palette().color(QPalette::Base));
}

void FittingMessageWebView::setFramed(bool framed) {
    if (framed == !frame_.isNull()) {
        return;
    }
    if (!framed) {
        delete frame_;
        return;
    }
    frame_ = new PageFrame(this);
    frame_->setGeometry(rect());
    frame_->show();
    frame_->raise();
}

void FittingMessageWebView::measureHeight() {
    // The page answers callbacks while it is being destroyed too; the flag ends with this view.
    std::weak_ptr<bool> alive = alive_;
    page_->runJavaScript(
        measuringScript, QWebEngineScript::ApplicationWorld, [this, alive](const QVariant& value) {
            bool isNumber = false;
            const double height = value.toDouble(&isNumber);
            // An answer for the page before a new one never sizes the view.
            if (alive.expired() || !loaded_ || !isNumber || !value.isValid() || std::isnan(height)) {
                return;
            }
            applyHeight(height);
        });
}

void FittingMessageWebView::applyHeight(double height) {
    // A measured height is the page's word: a huge or absurd one must never size the view.
    const double wanted = std::clamp(std::ceil(height), 0.0, static_cast<double>(maximumContentHeight) + 1);
    clipped_ = wanted > maximumContentHeight;
    const int fitted = std::clamp(static_cast<int>(wanted), minimumContentHeight, maximumContentHeight);
    measured_ = true;
    if (fitted == contentHeight_) {
        return;
    }
    contentHeight_ = fitted;
    if (sizing_ == Sizing::fitting) {
        setFixedHeight(contentHeight_);
        updateGeometry();
    }
    Q_EMIT contentHeightChanged(contentHeight_);
}

void FittingMessageWebView::setEstimatedHeight(int height) {
    if (measured_ || sizing_ != Sizing::fitting) {
        return;
    }
    contentHeight_ = std::clamp(height, minimumContentHeight, maximumContentHeight);
    setFixedHeight(contentHeight_);
}

QSize FittingMessageWebView::sizeHint() const {
    return sizing_ == Sizing::fitting ? QSize(600, contentHeight_) : QSize(320, 200);
}

// A page loaded while its view was hidden may have answered for no layout at all: measure again.
void FittingMessageWebView::showEvent(QShowEvent* event) {
    QWebEngineView::showEvent(event);
    if (sizing_ == Sizing::fitting && loaded_) {
        measureHeight();
    }
}

void FittingMessageWebView::resizeEvent(QResizeEvent* event) {
    QWebEngineView::resizeEvent(event);
    if (frame_) {
        frame_->setGeometry(rect());
    }
    // Before its page has loaded the view shows the last page or none: the load measures.
    if (sizing_ == Sizing::fitting && loaded_ && event->size().width() != measuredWidth_) {
        measuredWidth_ = event->size().width();
        measureHeight();
    }
}

// The page's widget appears as a child once the page renders; its wheel events belong to the
// conversation around it.
void FittingMessageWebView::childEvent(QChildEvent* event) {
    QWebEngineView::childEvent(event);
    if (event->added() && event->child()->isWidgetType() && event->child() != frame_) {
        event->child()->installEventFilter(this);
        // The frame stays over the page's widget.
        if (frame_) {
            QTimer::singleShot(0, frame_, [frame = frame_] { frame->raise(); });
        }
    }
}

QAbstractScrollArea* FittingMessageWebView::enclosingScrollArea() const {
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
            return area;
        }
    }
    return nullptr;
}

bool FittingMessageWebView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
        page_->noteUserInput();
    }
    // A fitted page has nothing to scroll: the keys that read on scroll the conversation.
    if (sizing_ == Sizing::fitting && !clipped_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isReadingKey(*key) || key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            if (QAbstractScrollArea* area = enclosingScrollArea()) {
                QKeyEvent forwarded(QEvent::KeyPress, key->key(), key->modifiers(), key->text(),
                                    key->isAutoRepeat(), key->count());
                QApplication::sendEvent(area, &forwarded);
                return true;
            }
        }
    }
    if (sizing_ == Sizing::fitting && !clipped_ && event->type() == QEvent::Wheel) {
        if (QAbstractScrollArea* area = enclosingScrollArea()) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            const QPointF position = area->viewport()->mapFromGlobal(wheel->globalPosition());
            QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                                  wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted());
            QApplication::sendEvent(area->viewport(), &forwarded);
        }
        return true;
    }
    return QWebEngineView::eventFilter(watched, event);
}

} // namespace corvane
