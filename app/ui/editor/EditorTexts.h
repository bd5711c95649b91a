#pragma once

#ifndef Q_MOC_RUN
#include "core/model/Records.h"
#include "core/rules/SmartFolderForm.h"
#endif

#include <QString>

#include <string>
#include <vector>

namespace corvane {

class SmartFolderEditorModel;

// The words the editor column and its sections show for a model's values.
namespace EditorTexts {

// The name without surrounding spaces and tabs (line breaks stay), or "New Smart Folder".
QString title(const std::string& name);
// "Syncing…" while the Smart Folder's mail is fetched or its files written.
QString subtitle(bool isEditing, bool isSyncPaused, bool isOffline, bool isSyncing);
// What the Create or Save button's tooltip says is missing, else its default text.
QString saveHelp(const SmartFolderEditorModel& model);

QString formatName(MessageFormat format);
// The formats in the order the picker offers them.
std::vector<MessageFormat> offeredFormats();
QString formatHelp();
// "Not saved", "Saved", "Saved (pdf, docx)", each with ", with inline images" when kept.
QString attachmentsSummary(const SmartFolderForm& form);

// The components of a folder's display path: "Home" for the home folder, then its folders.
std::vector<QString> friendlyFolderComponents(const std::string& path, const std::string& home);
QString friendlyFolderPath(const std::string& path, const std::string& home);

} // namespace EditorTexts

} // namespace corvane
