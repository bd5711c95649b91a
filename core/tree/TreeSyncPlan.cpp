/*
 * Settles the file stems of a write's messages and the names of a thread's attachments. The
 * constructor walks the message list once, fixing each stem before filing the job under its
 * thread. For attachments, attachmentNames first loads the names and paths already recorded;
 * uniqueAttachmentName then hands out paths from that state and adds to it, so the loading has to
 * come first.
 */
#include "core/tree/TreeSyncPlan.h"

#include "core/render/MessageFilenameGenerator.h"
#include "core/text/FilenameSanitizer.h"
#include "core/text/UnicodeText.h"
#include "core/tree/TreeFiles.h"

#include <unicode/unistr.h>

#include <algorithm>

namespace corvane {

namespace {

// Normalizes before folding, so composed and decomposed spellings of an accented letter compare
// equal too. The result serves comparison only; file names keep their own case.
std::string foldedName(const std::string& name) {
    auto text = icu::UnicodeString::fromUTF8(unicode::nfc(name));
    text.foldCase();
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string numberedName(std::string_view name, int number) {
    const auto dot = name.rfind('.');
    const auto suffix = " (" + std::to_string(number) + ")";
    // A dot at the very start or end makes no extension: ".profile" numbered 2 becomes ".profile
    // (2)".
    const bool hasExtension = dot != std::string_view::npos && dot != 0 && dot + 1 != name.size();
    std::string_view stem = hasExtension ? name.substr(0, dot) : name;
    std::string_view extension = hasExtension ? name.substr(dot) : std::string_view();
    // At the length limit the stem gives way, whole characters at a time; an extension too
    // long to keep beside the number is cut with the rest.
    constexpr std::size_t limit = FilenameSanitizer::maximumComponentBytes;
    if (stem.size() + suffix.size() + extension.size() > limit) {
        // Without this case the unsigned subtraction below would leave no room for a stem, or wrap
        // around.
        if (extension.size() + suffix.size() >= limit) {
            stem = name;
            extension = {};
        }
        std::string kept = unicode::prefixWithinBytes(stem, limit - suffix.size() - extension.size());
        // The cut can fall just after a space, which would double the one that opens the suffix. A
        // piece that is all whitespace is kept, so the stem is not lost.
        const std::string trimmed = unicode::trim(kept, unicode::isWhitespace);
        return (trimmed.empty() ? kept : trimmed) + suffix + std::string(extension);
    }
    return std::string(stem) + suffix + std::string(extension);
}

std::string lastComponent(std::string_view relativePath) {
    const auto slash = relativePath.rfind('/');
    return std::string(slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1));
}

TreeSyncPlan::TreeSyncPlan(const MessageList& messages) {
    std::unordered_map<std::string, int> counts;
    counts.reserve(messages.size());
    jobsByThread.reserve(messages.size());
    for (const auto& message : messages.shared()) {
        // Counts run over the whole list, not per thread, because the message files of all threads
        // share one folder. The numbers thus depend on the list's order.
        auto stem = uniqueStem(MessageFilenameGenerator::filename(*message, ""), counts);
        auto [it, inserted] = jobsByThread.try_emplace(message->threadId);
        if (inserted) {
            orderedThreadIds.push_back(message->threadId);
        }
        it->second.push_back(MessageJob{message, std::move(stem)});
    }
}

std::string TreeSyncPlan::uniqueStem(const std::string& stem, std::unordered_map<std::string, int>& counts) {
    // The increment yields the old count: the first "Invoice" gets 0 and stays as it is, the
    // second gets 1 and becomes "Invoice (2)".
    const int n = counts[stem]++;
    return n == 0 ? stem : numberedName(stem, n + 1);
}

std::vector<std::string> TreeSyncPlan::candidatePaths(std::string_view stem) {
    std::vector<std::string> paths;
    for (const auto format : allMessageFormats) {
        auto path = "messages/" + std::string(stem) + "." + std::string(fileExtension(format));
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(std::move(path));
        }
    }
    paths.push_back("eml/" + std::string(stem) + ".eml");
    return paths;
}

std::string TreeSyncPlan::threadFolder(const std::string& threadId) {
    return FilenameSanitizer::sanitize(threadId, "thread");
}

TreeSyncPlan::AttachmentNames TreeSyncPlan::attachmentNames(const std::string& threadId,
                                                            const TreeManifest& manifest,
                                                            const std::vector<TreeAttachmentRefRecord>& refs,
                                                            bool foldsCase) {
    AttachmentNames names;
    names.folder = "attachments/" + threadFolder(threadId);
    // Set before any name is reserved, because reserve() reads it.
    names.foldsCase = foldsCase;
    // The closing slash keeps the scan for thread "12" out of "attachments/123/".
    const auto prefix = names.folder + "/";
    for (auto it = manifest.lower_bound(prefix); it != manifest.end() && it->first.starts_with(prefix);
         ++it) {
        // A stored path that would leave its folder names nothing here and is never handed out.
        if (!isSafeRelativePath(it->first)) {
            continue;
        }
        names.reserve(lastComponent(it->first));
        // The first path recorded for a content hash stays; further copies only block their names.
        names.pathsByKey.try_emplace(it->second.contentHash, it->first);
    }
    std::vector<const TreeAttachmentRefRecord*> sorted;
    for (const auto& ref : refs) {
        sorted.push_back(&ref);
    }
    // Of several references with one hash, the lowest path wins whatever order they came in,
    // unless the manifest already gave one.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* l, const auto* r) { return l->relativePath < r->relativePath; });
    for (const auto* ref : sorted) {
        if (!isSafeRelativePath(ref->relativePath)) {
            continue;
        }
        names.reserve(lastComponent(ref->relativePath));
        names.pathsByKey.try_emplace(ref->contentHash, ref->relativePath);
    }
    return names;
}

bool TreeSyncPlan::AttachmentNames::isTaken(const std::string& name) const {
    // Must fold exactly as reserve() does, so foldsCase may not change once names are in the set.
    return usedNames.contains(foldsCase ? foldedName(name) : name);
}

void TreeSyncPlan::AttachmentNames::reserve(const std::string& name) {
    usedNames.insert(foldsCase ? foldedName(name) : name);
}

std::string TreeSyncPlan::AttachmentNames::uniqueAttachmentName(const std::string& key,
                                                                const std::string& preferred) {
    if (const auto it = pathsByKey.find(key); it != pathsByKey.end()) {
        return it->second;
    }
    auto name = preferred;
    if (isTaken(name)) {
        // The counter outlives the call: with "a.pdf" taken, a new key gets "a (2).pdf" and leaves
        // 3 for the next. Each candidate is still checked, as a recorded file may already bear
        // that number.
        int& next = nextNumbers.try_emplace(foldsCase ? foldedName(preferred) : preferred, 2).first->second;
        do {
            name = numberedName(preferred, next++);
        } while (isTaken(name));
    }
    reserve(name);
    auto path = folder + "/" + name;
    pathsByKey[key] = path;
    return path;
}

} // namespace corvane
