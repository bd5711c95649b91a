#pragma once

#include "app/ui/kit/Design.h"

#include <QLabel>
#include <QString>

#include <string_view>

namespace corvane {

inline QString qtText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An explanatory line of a settings row: smaller, in the secondary colour, wrapping as needed.
inline QLabel* makeCaption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Design::useSecondaryText(label);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

// A failure text under a settings row: caption size, red, selectable so it can be copied.
inline QLabel* makeErrorCaption(QWidget* parent) {
    QLabel* label = makeCaption({}, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0xc0, 0x1c, 0x28));
    label->setPalette(palette);
    label->setForegroundRole(QPalette::WindowText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->hide();
    return label;
}

} // namespace corvane
