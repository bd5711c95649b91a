#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QString>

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
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

} // namespace corvane::EditorWidgets
