/*
 * Declares a hand-painted widget whose name and action are fixed at construction, so whether it is
 * clickable does not change during its life.
 */
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace corvane {

// A small rounded label naming one attachment; clickable when it has an action.
class AttachmentChip final : public QWidget {
public:
    // Caps the width in sizeHint(), not the widget's real width, which a layout may still stretch.
    // Within this class the name hides QWidget::maximumWidth().
    static constexpr int maximumWidth = 220;

    AttachmentChip(QString name, std::optional<QString> help, std::function<void()> action,
                   QWidget* parent = nullptr);

    const QString& name() const { return name_; }
    bool isClickable() const { return bool(action_); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QFont chipFont() const;

    QString name_;
    std::function<void()> action_;
};

} // namespace corvane
