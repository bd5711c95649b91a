#pragma once

#include "core/model/Records.h"

#include <QCoroTask>

#include <string>

namespace corvane {

class LaunchStatus;

// The Smart Folder commands, made by LaunchStatus on first use.
class SmartFolderActions {
public:
    explicit SmartFolderActions(LaunchStatus& state) : state_(state) {}

    LaunchStatus& state() const { return state_; }

    // --- PENDING (sidebar): stand-ins with the user-actions branch's signatures, replaced when it lands.
    void rename(const MappingRecord& mapping, const std::string& name);
    QCoro::Task<> remove(MappingRecord mapping);
    QCoro::Task<> revealInFinder(MappingRecord mapping);
    // --- end of the pending block ---

private:
    LaunchStatus& state_;
};

} // namespace corvane
