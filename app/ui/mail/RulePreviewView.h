#pragma once

#include "app/ui/mail/RulePreviewState.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QStackedLayout;

namespace corvane {

// Draws a rule preview state: no labels, loading, the error with Try Again, or the sample
// conversations under a caption with a footer when they are fewer than the matches.
class RulePreviewView final : public QWidget {
public:
    using AccountColor = std::function<std::optional<QColor>(const std::string& accountId)>;

    RulePreviewView(std::function<void()> retry, AccountColor accountColor, QWidget* parent = nullptr);

    void show(const RulePreviewState& state, const QString& caption, bool showsAccounts);

    // "The N newest of [about] M", numbers in the user's locale.
    static QString footerText(const RulePreview& preview, const QLocale& locale);

    // What is shown now: the placeholder's title, or the caption of the sample list.
    QString shownTitle() const { return shownTitle_; }
    QString shownFooter() const;
    int sampleRows() const;

private:
    void replace(QWidget* content);

    std::function<void()> retry_;
    AccountColor accountColor_;
    QStackedLayout* stack_;
    QWidget* current_ = nullptr;
    QString shownTitle_;
    QLabel* footer_ = nullptr;
    QListView* samples_ = nullptr;
};

} // namespace corvane
