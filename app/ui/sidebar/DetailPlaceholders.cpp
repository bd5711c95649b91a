#include "app/ui/sidebar/DetailPlaceholders.h"

#include "app/ui/kit/Design.h"
#include "app/ui/kit/PaletteFollower.h"
#include "app/ui/kit/ThemeIcon.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

namespace {
QLabel* centredIcon(const QString& name, QWidget* parent) {
    auto* icon = new QLabel(parent);
    showSymbol(icon, themeIcon(name), QSize(40, 40), QIcon::Disabled);
    icon->setAlignment(Qt::AlignCenter);
    return icon;
}
} // namespace

EmptySelectionView::EmptySelectionView(QWidget* parent) : QWidget(parent) {
    setObjectName("emptySelection");
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addStretch(1);
    layout->addWidget(centredIcon("folder-saved-search", this));
    auto* text = new QLabel(tr("Select a Smart Folder"), this);
    text->setAlignment(Qt::AlignCenter);
    Design::useSecondaryText(text);
    layout->addWidget(text);
    layout->addStretch(1);
}

} // namespace corvane
