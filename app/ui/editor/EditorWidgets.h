#pragma once

#include "app/ui/kit/Design.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QString>
#include <QVBoxLayout>

namespace corvane::EditorWidgets {

// Values reach a widget only when they differ, and never as if the user had typed them, so
// typing never loses the cursor.
inline void setText(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}
inline void setText(QLineEdit* field, const QString& text) {
    if (field->text() != text) {
        const QSignalBlocker blocker(field);
        field->setText(text);
    }
}
inline void setChecked(QAbstractButton* button, bool checked) {
    if (button->isChecked() != checked) {
        const QSignalBlocker blocker(button);
        button->setChecked(checked);
    }
}
inline void setIndex(QComboBox* box, int index) {
    if (box->currentIndex() != index) {
        const QSignalBlocker blocker(box);
        box->setCurrentIndex(index);
    }
}

// A secondary-coloured value label that shows data as plain text.
inline QLabel* valueLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    Design::useSecondaryText(label);
    return label;
}

// A section's two faces, one shown at a time: controls while editing, labelled values otherwise.
struct Faces {
    QWidget* editing;
    QFormLayout* controls;
    QWidget* reading;
    QFormLayout* values;
};
inline Faces twoFaces(QWidget* section) {
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    Faces faces{new QWidget(section), nullptr, new QWidget(section), nullptr};
    faces.controls = new QFormLayout(faces.editing);
    faces.values = new QFormLayout(faces.reading);
    for (auto* form : {faces.controls, faces.values}) {
        form->setContentsMargins(0, 0, 0, 0);
    }
    layout->addWidget(faces.editing);
    layout->addWidget(faces.reading);
    return faces;
}

} // namespace corvane::EditorWidgets
