#pragma once

#include "core/model/Records.h"
#include "core/rules/SmartFolderForm.h"

#include <QObject>

#include <vector>

namespace corvane {

// What the mail columns need of a Smart Folder's editor model: the edited and the saved form,
// and a place to hand the stored record whenever it changes. `changed` fires on every change
// of the form or the saved form.
class MailColumnEditor : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~MailColumnEditor() override = default;

    virtual const SmartFolderForm& form() const = 0;
    virtual const SmartFolderForm& saved() const = 0;
    // Not created yet.
    virtual bool isNew() const = 0;
    // Every label of every account.
    virtual std::vector<LabelRecord> allLabels() const = 0;
    virtual bool showsAccountNames() const = 0;
    // The stored Smart Folder changed elsewhere (a rename, a save).
    virtual void update(const MappingRecord& mapping) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace corvane
