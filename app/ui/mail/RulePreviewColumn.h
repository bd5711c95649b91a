#pragma once

#include "app/ui/mail/RulePreviewController.h"
#include "app/ui/mail/RulePreviewView.h"

#include <QLocale>
#include <QWidget>

#include <functional>
#include <string>

namespace corvane {

class MailColumnEditor;

// "The filters find" (new) or "The edited filters find", then "[about ]N conversation(s) in Gmail".
QString rulePreviewCaption(bool isNew, const RulePreview& preview, const QLocale& locale);

// Fills the mail column while a rule is edited: follows the editor's rule through the preview
// controller and draws its state.
class RulePreviewColumn final : public QWidget {
public:
    // The address of an account, by id; it colours the samples of a rule over several accounts.
    using AccountEmail = std::function<std::string(const std::string& accountId)>;

    RulePreviewColumn(MailColumnEditor& editor, RulePreviewSource& source, RulePreviewPause& pause,
                      AccountEmail accountEmail, QWidget* parent = nullptr);

    RulePreviewController& controller() { return controller_; }
    RulePreviewView& view() { return *view_; }

private:
    void follow();
    void redraw();

    MailColumnEditor& editor_;
    AccountEmail accountEmail_;
    RulePreviewController controller_;
    RulePreviewView* view_;
};

} // namespace corvane
