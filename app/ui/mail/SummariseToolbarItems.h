#pragma once

#include "core/model/Records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QAction;
class QWidget;

namespace corvane {

class LaunchStatus;

// What the summarise button runs; the summarisation controller stands behind it.
class SummariseRunner {
public:
    virtual ~SummariseRunner() = default;
    virtual QCoro::Task<> summarize(MappingRecord mapping) = 0;
    // Walks the user through installing the summariser script; the outcome shows in the state.
    virtual QCoro::Task<> installScript() = 0;
    // Cancels the running summarising of that Smart Folder, if any.
    virtual void stop(const std::string& mappingId) = 0;
};

// The runner of the application: the summarisation controller of the state.
class ControllerSummariseRunner final : public SummariseRunner {
public:
    explicit ControllerSummariseRunner(LaunchStatus& state) : state_(state) {}
    QCoro::Task<> summarize(MappingRecord mapping) override;
    QCoro::Task<> installScript() override;
    // Cancels the task the controller keeps for the Smart Folder; without one nothing happens.
    void stop(const std::string& mappingId) override;

private:
    LaunchStatus& state_;
};

// The one toolbar button of a selected Smart Folder, as the state decides it.
struct SummariseButton {
    enum class Kind { stop, summarise };
    Kind kind = Kind::summarise;
    QString text;
    QString iconName;
    QString help;
    bool enabled = true;

    bool operator==(const SummariseButton&) const = default;
};

// "Stop Summarising" while a run goes on, else "Summarise" when the preset exists, else none.
std::optional<SummariseButton> summariseButton(const MappingRecord& mapping, const LaunchStatus& state);

// Keeps one toolbar action in step with the state for a Smart Folder.
class SummariseToolbarItems final : public QObject {
public:
    SummariseToolbarItems(MappingRecord mapping, LaunchStatus& state, SummariseRunner& runner,
                          QObject* parent = nullptr);
    // Runs through the state's summarisation controller.
    SummariseToolbarItems(MappingRecord mapping, LaunchStatus& state, QObject* parent = nullptr);

    QAction* action() const { return action_; }
    // A toolbar row holding the button at its trailing end, shown only while there is a button.
    QWidget* makeToolBar(QWidget* parent);
    void setMapping(MappingRecord mapping);

private:
    // Runs through `borrowed` when given, else through `owned`.
    SummariseToolbarItems(MappingRecord mapping, LaunchStatus& state, std::unique_ptr<SummariseRunner> owned,
                          SummariseRunner* borrowed, QObject* parent);
    void refresh();
    QCoro::Task<> run();

    MappingRecord mapping_;
    LaunchStatus& state_;
    std::unique_ptr<SummariseRunner> ownedRunner_;
    SummariseRunner* runner_;
    QAction* action_;
    std::optional<SummariseButton> button_;
};

} // namespace corvane
