#pragma once

#include "core/model/Records.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>
#include <string>

class QAction;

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

    QAction* action() const { return action_; }
    void setMapping(MappingRecord mapping);

private:
    void refresh();
    QCoro::Task<> run();

    MappingRecord mapping_;
    LaunchStatus& state_;
    SummariseRunner& runner_;
    QAction* action_;
    std::optional<SummariseButton> button_;
};

} // namespace corvane
