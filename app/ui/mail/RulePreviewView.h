#pragma once

// moc cannot parse <chrono>, which the preview types bring in; it needs none of them.
#ifndef Q_MOC_RUN
#include "app/ui/mail/RulePreviewState.h"
#endif

#include <QWidget>

#include <functional>
#include <string>

class QStackedLayout;

namespace corvane {

// Draws a rule preview: an empty-state message, a small progress indicator, or the newest
// matching conversations, drawn as the mail list's rows, under a caption with a footer. It keeps
// no state; its host rebuilds it with each new state, and "Try Again" calls `retry`.
class RulePreviewView final : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        RulePreviewState state;
        QString caption;
        bool showsAccounts = false;
        std::function<std::string(const std::string&)> accountEmail;
        std::function<void()> retry;
    };

    explicit RulePreviewView(QWidget* parent = nullptr);

    void showState(Inputs inputs);
    const RulePreviewPage& page() const { return page_; }
    // The caption over the samples; empty while no samples show.
    QString shownCaption() const;

private:
    QWidget* messageView(const RulePreviewPage::Message& message);
    QWidget* loadingView();
    QWidget* listView();

    Inputs inputs_;
    RulePreviewPage page_;
    QStackedLayout* stack_;
    QWidget* current_ = nullptr;
};

} // namespace corvane
