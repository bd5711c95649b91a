#pragma once

#include <QScrollArea>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace corvane {

// The empty-state message of a mail column: a large symbol, a title, a description and an
// optional button, centred, scrolling when the column is shorter than the message.
class MailPlaceholder final : public QScrollArea {
public:
    struct Button {
        QString text;
        QString help;
        std::function<void()> action;
    };

    MailPlaceholder(const QString& iconName, const QString& title, const QString& description,
                    std::optional<Button> button = std::nullopt, QWidget* parent = nullptr);

    // Shows at most this many lines of the description.
    void limitDescriptionTo(int lines);

    QString title() const;
    QString description() const;
    QPushButton* button() const { return button_; }

private:
    QLabel* title_;
    QLabel* description_;
    QPushButton* button_ = nullptr;
};

} // namespace corvane
