#include "app/ui/conversation/FittingMessageWebView.h"

#include "app/ui/conversation/MessageWebPage.h"
#include "app/ui/conversation/MessageWebProfile.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QChildEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QWebEngineScript>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

const QString measuringScript = QStringLiteral(
    "(() => {\n"
    "  const body = document.body;\n"
    "  if (!body) { return 0; }\n"
    "  const style = getComputedStyle(body);\n"
    "  const bottom = body.getBoundingClientRect().bottom + parseFloat(style.marginBottom || '0');\n"
    "  let deepest = 0;\n"
    "  for (const element of body.children) {\n"
    "    deepest = Math.max(deepest, element.getBoundingClientRect().bottom);\n"
    "  }\n"
    "  return Math.ceil(Math.max(bottom, deepest + parseFloat(style.paddingBottom || '0')) + "
    "window.scrollY);\n"
    "})()");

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
        profile_->pages().removeImages(shownImages_);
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
    profile_->pages().addImages(images);
    profile_->pages().removeImages(shownImages_);
    shownImages_ = images;
    servedURL_ = profile_->pages().add(baseURL, QByteArray::fromStdString(page));
    loaded_ = false;
    page_->loadServedPage(servedURL_, servedURL_);
}

void FittingMessageWebView::setTransparent(bool transparent) {
    page_->setBackgroundColor(transparent ? QColor(Qt::transparent) : palette().color(QPalette::Base));
}

void FittingMessageWebView::measureHeight() {
    // The page answers callbacks while it is being destroyed too; the flag ends with this view.
    std::weak_ptr<bool> alive = alive_;
    page_->runJavaScript(measuringScript, QWebEngineScript::ApplicationWorld,
                         [this, alive](const QVariant& value) {
                             bool isNumber = false;
                             const double height = value.toDouble(&isNumber);
                             if (alive.expired() || !isNumber || !value.isValid() || std::isnan(height)) {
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
    if (sizing_ == Sizing::fitting && hasPage_ && event->size().width() != measuredWidth_) {
        measuredWidth_ = event->size().width();
        measureHeight();
    }
}

// The page's widget appears as a child once the page renders; its wheel events belong to the
// conversation around it.
void FittingMessageWebView::childEvent(QChildEvent* event) {
    QWebEngineView::childEvent(event);
    if (event->added() && event->child()->isWidgetType()) {
        event->child()->installEventFilter(this);
    }
}

bool FittingMessageWebView::eventFilter(QObject* watched, QEvent* event) {
    if (sizing_ == Sizing::fitting && !clipped_ && event->type() == QEvent::Wheel) {
        for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
                auto* wheel = static_cast<QWheelEvent*>(event);
                const QPointF position = area->viewport()->mapFromGlobal(wheel->globalPosition());
                QWheelEvent forwarded(position, wheel->globalPosition(), wheel->pixelDelta(),
                                      wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                                      wheel->phase(), wheel->inverted());
                QApplication::sendEvent(area->viewport(), &forwarded);
                return true;
            }
        }
        return true;
    }
    return QWebEngineView::eventFilter(watched, event);
}

} // namespace corvane
