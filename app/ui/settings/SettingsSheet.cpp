#include "app/ui/settings/SettingsSheet.h"

#include "app/ui/kit/ThemeIcon.h"
#include "app/ui/kit/WindowSize.h"
#include "app/ui/settings/SettingsSectionPage.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

SettingsSheet::SettingsSheet(LaunchStatus& launchStatus, SettingsSection section,
                             std::function<void()> onClose, QWidget* parent)
    : QDialog(parent), section_(section), onClose_(std::move(onClose)) {
    setWindowTitle(tr("Settings"));
    setWindowModality(Qt::WindowModal);
    // Fixed at 640 × 520 where the screen has room; on a small screen no taller than it.
    setFixedWidth(640);
    setMinimumHeight(320);
    setMaximumHeight(520);
    fitToScreen(this, QSize(640, 520));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto* headerRow = new QHBoxLayout(header);
    auto* title = new QLabel(tr("Settings"), header);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    closeButton_ = new QToolButton(header);
    closeButton_->setAutoRaise(true);
    closeButton_->setIcon(themeIcon("window-close", style()->standardIcon(QStyle::SP_TitleBarCloseButton)));
    closeButton_->setToolTip(tr("Close Settings"));
    closeButton_->setAccessibleName(tr("Close"));
    connect(closeButton_, &QToolButton::clicked, this, &SettingsSheet::reject);
    headerRow->addWidget(title);
    headerRow->addStretch();
    headerRow->addWidget(closeButton_);
    layout->addWidget(header);

    auto* pickerRow = new QWidget(this);
    pickerRow->setAutoFillBackground(true);
    pickerRow->setBackgroundRole(QPalette::Window);
    auto* segments = new QHBoxLayout(pickerRow);
    segments->setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 0,
                                 style()->pixelMetric(QStyle::PM_LayoutRightMargin), 12);
    segments->setSpacing(0);
    segments->addStretch();
    picker_ = new QButtonGroup(this);
    picker_->setExclusive(true);
    pages_ = new QStackedWidget(this);
    for (const SettingsSection each : allSettingsSections) {
        auto* segment = new QToolButton(pickerRow);
        segment->setCheckable(true);
        segment->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        segment->setIcon(themeIcon(iconName(each).data()));
        segment->setText(tr(toString(each).data()));
        picker_->addButton(segment, static_cast<int>(each));
        segments->addWidget(segment);
        pages_->addWidget(makeSettingsSectionPage(each, launchStatus, pages_));
    }
    segments->addStretch();
    connect(picker_, &QButtonGroup::idClicked, this, [this](int id) {
        const auto chosen = static_cast<SettingsSection>(id);
        setSection(chosen);
        Q_EMIT sectionChanged(chosen);
    });
    layout->addWidget(pickerRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(pages_, 1);
    setSection(section);
}

void SettingsSheet::setSection(SettingsSection section) {
    section_ = section;
    picker_->button(static_cast<int>(section))->setChecked(true);
    pages_->setCurrentIndex(static_cast<int>(section));
}

QWidget* SettingsSheet::currentPage() const {
    return pages_->currentWidget();
}

void SettingsSheet::reject() {
    // The presenter hides the sheet in onClose; Escape and the close button both end here.
    onClose_();
}

} // namespace corvane
