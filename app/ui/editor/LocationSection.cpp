#include "app/ui/editor/LocationSection.h"

#include "app/actions/SmartFolderActions.h"
#include "app/actions/UserActions.h"
#include "app/state/LaunchStatus.h"
#include "app/ui/editor/EditorTexts.h"
#include "app/ui/editor/EditorWidgets.h"
#include "app/ui/editor/FolderIcons.h"
#include "app/ui/editor/SmartFolderEditorModel.h"
#include "app/ui/kit/Design.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/ThemeIcon.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace corvane {

LocationSection::LocationSection(SmartFolderEditorModel& model, FolderIcons& icons, QWidget* parent)
    : QWidget(parent), model_(model), icons_(icons) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    icon_ = new QLabel(this);
    icon_->setFixedSize(32, 32);
    row->addWidget(icon_);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    // A deep folder's name and place are cut with "…", whole in their tooltips, so the
    // buttons beside them stay on screen.
    name_ = new ElidedLabel(this);
    place_ = new ElidedLabel(this);
    place_->setElideMode(Qt::ElideLeft);
    // Secondary text, not a field's placeholder colour: it stays readable (4.5:1) at its small size.
    Design::useSecondaryText(place_);
    QFont small = place_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    place_->setFont(small);
    text->addWidget(name_);
    text->addWidget(place_);
    row->addLayout(text, 1);
    row->addSpacing(8);
    choose_ = new QPushButton(this);
    choose_->setObjectName("locationChooseButton");
    choose_->setToolTip(tr("Choose the folder this Smart Folder’s files are written to"));
    row->addWidget(choose_);
    reveal_ = new QToolButton(this);
    reveal_->setObjectName("locationRevealButton");
    reveal_->setIcon(
        themeIcon(QStringLiteral("system-search"), style()->standardIcon(QStyle::SP_FileDialogContentsView)));
    reveal_->setAutoRaise(true);
    reveal_->setToolTip(tr("Show in Files"));
    reveal_->setAccessibleName(tr("Show in Files"));
    row->addWidget(reveal_);
    layout->addLayout(row);
    error_ = new QLabel(this);
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    error_->setPalette(red);
    layout->addWidget(error_);

    connect(choose_, &QPushButton::clicked, this, [this] { model_.chooseOutputFolder(); });
    connect(reveal_, &QToolButton::clicked, this, [this] {
        if (const auto& mapping = model_.mapping()) {
            smartFolders(model_.launchStatus()).revealInFinder(*mapping);
        }
    });
    connect(&icons_, &FolderIcons::loaded, this, [this] { syncIcon(); });
    sync();
}

void LocationSection::sync() {
    const auto& folder = model_.form().outputFolder;
    const bool editing = model_.isEditing();
    if (!folder) {
        name_->setFullText(tr("No folder chosen"));
        Design::useSecondaryText(name_);
        place_->hide();
        icon_->setToolTip({});
    } else {
        const auto components =
            EditorTexts::friendlyFolderComponents(folder->string(), QDir::homePath().toStdString());
        const QString last = components.empty()
                                 ? QString::fromStdString(folder->filename().string()).isEmpty()
                                       ? QString::fromStdString(folder->string())
                                       : QString::fromStdString(folder->filename().string())
                                 : components.back();
        // Back to the inherited colours the placeholder's secondary text replaced.
        Design::usePrimaryText(name_);
        name_->setFullText(last);
        // The name's own tooltip is its whole text when cut; the folder's path is on its icon.
        icon_->setToolTip(plainToolTip(QString::fromStdString(folder->string())));
        QStringList before;
        for (std::size_t i = 0; i + 1 < components.size(); ++i) {
            before << components[i];
        }
        place_->setVisible(components.size() >= 2);
        place_->setFullText(before.join(QStringLiteral(" › ")));
    }
    choose_->setVisible(editing);
    choose_->setText(folder ? tr("Change…") : tr("Choose…"));
    const auto& mapping = model_.mapping();
    reveal_->setVisible(!editing && mapping);
    reveal_->setEnabled(mapping && mapping->layout == toString(MappingLayout::markdownFiles) &&
                        mapping->outputPath && !mapping->outputPath->empty());
    const auto& problem = model_.form().outputFolderError;
    error_->setVisible(problem.has_value());
    EditorWidgets::setText(error_,
                           problem ? QStringLiteral("⚠ ") + QString::fromStdString(*problem) : QString());
    syncIcon();
}

void LocationSection::syncIcon() {
    const auto& folder = model_.form().outputFolder;
    QIcon icon = FolderIcons::genericFolder();
    QIcon::Mode mode = QIcon::Disabled;
    if (folder) {
        const QString path = QString::fromStdString(folder->string());
        mode = QIcon::Normal;
        if (const auto cached = icons_.icon(path)) {
            icon = *cached;
        } else {
            icons_.load(path);
        }
    }
    icon_->setPixmap(icon.pixmap(32, 32, mode));
}

} // namespace corvane
