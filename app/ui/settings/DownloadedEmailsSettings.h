#pragma once

#include <QWidget>

#include <cstdint>

class QLabel;
class QMessageBox;
class QPushButton;

namespace corvane {

class LaunchStatus;

// How much room the downloaded copies of emails take, and "Remove…" to empty that cache after a
// confirmation; the row follows the state's size as each snapshot publishes it.
class DownloadedEmailsSettings final : public QWidget {
    Q_OBJECT

public:
    explicit DownloadedEmailsSettings(LaunchStatus& launchStatus, QWidget* parent = nullptr);

    // The size in SI units ("1.2 MB"), or "None" for an empty cache.
    static QString sizeText(std::int64_t bytes);
    static QString formattedSize(std::int64_t bytes);

    QLabel* sizeLabel() const { return size_; }
    QPushButton* removeButton() const { return remove_; }
    // The confirmation while it is shown.
    QMessageBox* confirmation() const { return confirmation_; }

private:
    void showSize();
    void confirmRemoval();

    LaunchStatus& launchStatus_;
    QLabel* size_;
    QPushButton* remove_;
    QMessageBox* confirmation_ = nullptr;
};

} // namespace corvane
