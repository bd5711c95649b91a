#pragma once

#ifndef Q_MOC_RUN
#include "app/ui/editor/RulePreviewState.h"
#endif

#include <QWidget>

#include <functional>
#include <string>

class QScrollArea;

// The editor's own preview types; the mail column has a preview view of its own under the same names.
namespace corvane::editor {

// Draws a rule preview: an empty-state message, a small progress indicator, or the newest
// matching conversations under a caption with a footer. It keeps no state; the rule preview
// column rebuilds it with each new state, and "Try Again" calls `retry`.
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

private:
    QWidget* messageView(const RulePreviewPage::Message& message);
    QWidget* listView();

    Inputs inputs_;
    RulePreviewPage page_;
    QScrollArea* scroll_;
};

} // namespace corvane::editor
