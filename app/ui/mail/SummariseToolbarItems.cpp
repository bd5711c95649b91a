/*
 * Turns the summarising state of one mapping into a single toolbar action and acts on its clicks.
 * summariseButton() works out what to show, refresh() stores that in button_ and copies it to the
 * action, and the click handler reads the same button_ to choose between stopping and run().
 * Change signals from the summaries lead back to refresh(), so a click does not update the button
 * directly. run() is a coroutine that can outlive the object, so it takes what it needs into
 * locals before it waits.
 */
#include "app/ui/mail/SummariseToolbarItems.h"

#include "app/state/LaunchStatus.h"
#include "app/state/SummarizationController.h"
#include "app/ui/kit/ThemeIcon.h"

#include <QAction>
#include <QPointer>
#include <QToolBar>

namespace corvane {

QCoro::Task<> ControllerSummariseRunner::summarize(MappingRecord mapping) {
    auto run = state_.summarization().summarize(std::move(mapping));
    co_await std::move(run);
}

QCoro::Task<> ControllerSummariseRunner::installScript() {
    auto install = state_.summarization().installScript();
    co_await std::move(install);
}

void ControllerSummariseRunner::stop(const std::string& mappingId) {
    const auto& tasks = state_.summarization().tasks();
    // The entry is cancelled but not removed here; the button changes once the set of summarising
    // ids does.
    if (const auto found = tasks.find(mappingId); found != tasks.end()) {
        found->second.cancel();
    }
}

std::optional<SummariseButton> summariseButton(const MappingRecord& mapping, const LaunchStatus& state) {
    // Checked before the preset, so a run can still be stopped after its preset has gone.
    if (state.summaries().summarizingMappingIds().contains(mapping.id)) {
        return SummariseButton{SummariseButton::Kind::stop, QObject::tr("Stop Summarising"),
                               QStringLiteral("process-stop"), QObject::tr("Stop summarising"), true};
    }
    if (!state.summaries().summarizePreset(mapping.summarizePresetId)) {
        return std::nullopt;
    }
    // Stays 0 for other layouts and for a mapping without a count, which leaves the button visible
    // but disabled.
    std::int64_t missing = 0;
    if (mapping.layout == toString(MappingLayout::markdownFiles)) {
        const auto& counts = state.summaries().missingSummariesByMapping();
        if (const auto found = counts.find(mapping.id); found != counts.end()) {
            missing = found->second;
        }
    }
    const QString help = missing > 0 ? QObject::tr("Summarise %1 new email%2")
                                           .arg(missing)
                                           .arg(missing == 1 ? QString() : QStringLiteral("s"))
                                     : QObject::tr("Every email is summarised");
    return SummariseButton{SummariseButton::Kind::summarise, QObject::tr("Summarise"),
                           QStringLiteral("starred"), help, missing > 0};
}

SummariseToolbarItems::SummariseToolbarItems(MappingRecord mapping, LaunchStatus& state,
                                             SummariseRunner& runner, QObject* parent)
    : SummariseToolbarItems(std::move(mapping), state, nullptr, &runner, parent) {}

SummariseToolbarItems::SummariseToolbarItems(MappingRecord mapping, LaunchStatus& state, QObject* parent)
    : SummariseToolbarItems(std::move(mapping), state, std::make_unique<ControllerSummariseRunner>(state),
                            nullptr, parent) {}

// The public constructors set exactly one of `owned` and `borrowed`. ownedRunner_ is declared
// before runner_, so it is already filled when runner_ takes its pointer. A borrowed runner must
// outlive this object.
SummariseToolbarItems::SummariseToolbarItems(MappingRecord mapping, LaunchStatus& state,
                                             std::unique_ptr<SummariseRunner> owned,
                                             SummariseRunner* borrowed, QObject* parent)
    : QObject(parent), mapping_(std::move(mapping)), state_(state), ownedRunner_(std::move(owned)),
      runner_(borrowed ? borrowed : ownedRunner_.get()), action_(new QAction(this)) {
    connect(action_, &QAction::triggered, this, [this] {
        if (!button_) {
            return;
        }
        if (button_->kind == SummariseButton::Kind::stop) {
            runner_->stop(mapping_.id);
            return;
        }
        // The returned task is dropped: a QCoro task starts at once and runs on without its
        // handle.
        run();
    });
    // The script state is not among these signals because the button does not depend on it; run()
    // reads it at the click.
    connectEach(state_.summaries(),
                {&Summaries::summarizingMappingIdsChanged, &Summaries::summarizePresetsChanged,
                 &Summaries::missingSummariesByMappingChanged},
                this, &SummariseToolbarItems::refresh);
    refresh();
}

void SummariseToolbarItems::setMapping(MappingRecord mapping) {
    mapping_ = std::move(mapping);
    refresh();
}

QWidget* SummariseToolbarItems::makeToolBar(QWidget* parent) {
    auto* toolbar = new QToolBar(parent);
    toolbar->setObjectName("summariseToolbar");
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    toolbar->addAction(action_);
    toolbar->setVisible(button_.has_value());
    // With the toolbar as context the connection ends with it, and the action is a child of this
    // object, so neither captured pointer is used after its end.
    connect(action_, &QAction::changed, toolbar,
            [this, toolbar] { toolbar->setVisible(button_.has_value()); });
    return toolbar;
}

void SummariseToolbarItems::refresh() {
    // button_ must be set before the action is touched: changing the action emits changed(), and
    // the toolbars read button_ in answer.
    button_ = summariseButton(mapping_, state_);
    action_->setVisible(button_.has_value());
    if (!button_) {
        return;
    }
    action_->setText(button_->text);
    action_->setIcon(themeIcon(button_->iconName));
    action_->setToolTip(button_->help);
    action_->setEnabled(button_->enabled);
}

QCoro::Task<> SummariseToolbarItems::run() {
    QPointer<SummariseToolbarItems> self(this);
    // A copy, so that a setMapping() during the installation does not redirect the run: a click on
    // one mapping summarises that mapping even if another is selected by then.
    const MappingRecord mapping = mapping_;
    LaunchStatus& state = state_;
    SummariseRunner& runner = *runner_;
    if (state.summaries().summarizerScriptState() == SummarizerScriptState::installed) {
        auto summarise = runner.summarize(mapping);
        co_await std::move(summarise);
        co_return;
    }
    auto install = runner.installScript();
    co_await std::move(install);
    // The object may have been deleted during the wait, and its own runner with it, so `self` is
    // tested before `runner` is used again. A script that is still not installed ends the run
    // quietly.
    if (!self || state.summaries().summarizerScriptState() != SummarizerScriptState::installed) {
        co_return;
    }
    auto summarise = runner.summarize(mapping);
    co_await std::move(summarise);
}

} // namespace corvane
