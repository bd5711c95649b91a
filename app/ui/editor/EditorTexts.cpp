#include "app/ui/editor/EditorTexts.h"

#include "app/ui/editor/SmartFolderEditorModel.h"
#include "app/ui/kit/FolderPaths.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>

namespace corvane::EditorTexts {
namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("SmartFolderEditor", text);
}

bool isHorizontalSpace(QChar c) {
    return c == '\t' || (c.isSpace() && c != '\n' && c != '\r' && c != QChar(0x2028) && c != QChar(0x2029) &&
                         c != QChar(0x0B) && c != QChar(0x0C) && c != QChar(0x85));
}

bool hasLabel(const SmartFolderForm& form) {
    return std::any_of(form.tokens.begin(), form.tokens.end(), [](const RuleToken& token) {
        return std::holds_alternative<RuleToken::Label>(token.kind);
    });
}

} // namespace

QString title(const std::string& name) {
    const QString text = QString::fromStdString(name);
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isHorizontalSpace(text[start])) {
        ++start;
    }
    while (end > start && isHorizontalSpace(text[end - 1])) {
        --end;
    }
    const QString trimmed = text.mid(start, end - start);
    return trimmed.isEmpty() ? tr("New Smart Folder") : trimmed;
}

QString subtitle(bool isEditing, bool isSyncPaused, bool isOffline, bool isSyncing) {
    if (isEditing) {
        return {};
    }
    if (isSyncPaused) {
        return tr("Syncing paused");
    }
    if (isOffline) {
        return tr("Offline");
    }
    return isSyncing ? tr("Syncing…") : QString();
}

QString saveHelp(const SmartFolderEditorModel& model) {
    const QString standard =
        model.isNew() ? tr("Create this Smart Folder (Ctrl+S)") : tr("Save your changes (Ctrl+S)");
    const auto& form = model.form();
    if (!model.isNew() && !form.hasChanges(model.saved())) {
        return standard;
    }
    if (!hasLabel(form)) {
        return tr("Add a label to the filters");
    }
    if (!form.outputFolder) {
        return tr("Choose a folder");
    }
    if (form.outputFolderError) {
        return tr("Choose another folder");
    }
    if (form.nameError) {
        return QString::fromStdString(*form.nameError);
    }
    return standard;
}

QString formatName(MessageFormat format) {
    switch (format) {
    case MessageFormat::simpleMarkdown:
        return tr("Simple Markdown");
    case MessageFormat::markdown:
        return tr("Formatted Markdown");
    case MessageFormat::html:
        return tr("HTML");
    }
    return {};
}

std::vector<MessageFormat> offeredFormats() {
    return {MessageFormat::simpleMarkdown, MessageFormat::markdown, MessageFormat::html};
}

QString formatHelp() {
    return tr("Simple Markdown: plain Markdown that reads the same in any editor.\n"
              "Formatted Markdown: Markdown that also keeps underlining, colours and highlights.\n"
              "HTML: the email’s own page, without scripts or forms.");
}

QString attachmentsSummary(const SmartFolderForm& form) {
    if (!form.extractAttachments) {
        return tr("Not saved");
    }
    const QString types = QString::fromStdString(form.attachmentTypes).trimmed();
    QString summary = types.isEmpty() ? tr("Saved") : tr("Saved (%1)").arg(types);
    if (!form.excludeInlineImages) {
        summary += tr(", with inline images");
    }
    return summary;
}

std::vector<QString> friendlyFolderComponents(const std::string& path, const std::string& home) {
    std::vector<QString> components;
    for (const std::string& component :
         corvane::friendlyFolderComponents(path, home.empty() ? std::nullopt : std::optional(home))) {
        components.push_back(QString::fromStdString(component));
    }
    return components;
}

QString friendlyFolderPath(const std::string& path, const std::string& home) {
    QStringList parts;
    for (const auto& part : friendlyFolderComponents(path, home)) {
        parts << part;
    }
    return parts.join(QStringLiteral(" › "));
}

} // namespace corvane::EditorTexts
