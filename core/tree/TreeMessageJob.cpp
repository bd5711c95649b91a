/*
 * Brings the files of one mail thread up to date: message text, extracted attachments and raw
 * email. `syncThread` runs the jobs in order and gives each a `MessageWork`, whose `run` compares
 * a hash of the inputs with the manifest row and checks the files on disk before deciding whether
 * to fetch and render. Attachments are placed before the text, because the text is rendered with
 * their paths, and the attachment references are stored last. Files go through `keepOrWrite`,
 * which decides between keeping, adopting and writing. The thread's messages share a manifest and
 * a set of attachment names, so the jobs depend on running one after another.
 */
#include "core/tree/TreeMessageJob.h"

#include "core/gmail/Base64URLDecoder.h"
#include "core/platform/Sha256Hex.h"
#include "core/render/MessageHTMLRenderer.h"
#include "core/render/MessageMarkdownRenderer.h"
#include "core/text/FilenameSanitizer.h"
#include "core/tree/RawMessageMaterializer.h"
#include "core/tree/TreeFileRepository.h"
#include "core/tree/TreeFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

namespace corvane::TreeMessageJob {

namespace fs = std::filesystem;
using Mode = MessageMarkdownRenderer::AttachmentsRenderMode;

namespace {

// Without a precision, `to_chars` gives the shortest digits that read back as the same double, and
// the fixed format rules out exponents. Whole seconds get a suffix: 1700000000 becomes
// "1700000000.0", while 1.5 stays "1.5". The text goes into the inputs hash, so changing its form
// would re-render messages that have a summary.
std::string shortestSeconds(std::chrono::system_clock::time_point time) {
    const double seconds = std::chrono::duration<double>(time.time_since_epoch()).count();
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

const char* flag(bool value) {
    return value ? "true" : "false";
}

// Files of others holding an attachment's name and its numbered forms; past this many the
// attachment is reported instead of numbered further.
constexpr int maximumAttachmentNameAttempts = 1000;

// What stands at a path the manifest does not know.
enum class Unowned { nothing, sameBytes, other };

// One message's work; lent the thread's manifest and attachment names.
class MessageWork {
public:
    // Keeps references to all four arguments, so they must outlive the object. `outcome_` collects
    // the result of a single `run`, which moves it out at the end.
    MessageWork(const Context& context, const TreeSyncPlan::MessageJob& job, ThreadManifest& manifest,
                TreeSyncPlan::AttachmentNames& names)
        : context_(context), writer_(context.writer), mapping_(context.mapping), job_(job),
          manifest_(manifest), names_(names) {}

    MessageOutcome run(const SummaryRecord* summary, bool isDraft, bool isScheduled,
                       const std::vector<TreeAttachmentRefRecord>& existingRefs) {
        // An unknown stored format writes formatted Markdown; an unknown attachments mode
        // extracts nothing.
        const auto format = messageFormatFromString(mapping_.messageFormat).value_or(MessageFormat::markdown);
        const bool html = format == MessageFormat::html;
        const bool extract =
            attachmentsModeFromString(mapping_.attachmentsMode) == AttachmentsMode::extracted;
        const auto messagePath = "messages/" + job_.stem + (html ? ".html" : ".md");
        outcome_.desired.insert(messagePath);
        const AttachmentFilter filter{mapping_.attachmentTypes, mapping_.excludeInlineImages};
        const auto inputsHash =
            sha256Hex(inputsText(mapping_, *job_.message, job_.stem, isDraft, isScheduled, summary));

        // Stays true when there is no row, when the inputs changed or when the message file is no
        // longer intact. Only matching inputs with intact files turn it off.
        bool render = true;
        const auto* row = manifest_.find(messagePath);
        if (row && row->inputsHash == inputsHash) {
            if (!check(messagePath).isIntact()) {
                outcome_.modified.push_back(messagePath);
            } else if (extract) {
                std::vector<std::string> paths;
                for (const auto& ref : existingRefs) {
                    paths.push_back(ref.relativePath);
                }
                // Several references can name the same file, so duplicates are dropped to check
                // and report each path once.
                std::sort(paths.begin(), paths.end());
                paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
                bool damaged = false;
                for (const auto& path : paths) {
                    // The loop goes on after the first damaged file so that all of them are
                    // reported. A single damaged attachment is enough to render the whole message
                    // again.
                    if (!check(path).isIntact()) {
                        outcome_.modified.push_back(path);
                        damaged = true;
                    }
                }
                render = damaged;
            } else {
                render = false;
            }
        }
        if (render) {
            fullRender(messagePath, inputsHash, format, extract, filter, summary, isDraft, isScheduled,
                       existingRefs);
        }
        // Runs even when rendering was skipped, since the raw file has its own check and can be
        // missing or damaged while the message file is fine.
        rawMessage();
        return std::move(outcome_);
    }

private:
    TreeFileCheck check(const std::string& path) {
        return writer_.checkExistingFile(path, context_.outputRoot, manifest_, outcome_);
    }

    // The database comes first: if the upsert throws, neither the thread's manifest nor the
    // outcome claims a row that was not stored. Later messages of the thread find the row through
    // `manifest_`.
    void save(const TreeFileRecord& record) {
        TreeFileRepository(writer_.dbPool()).upsert(record);
        manifest_.put(record);
        outcome_.manifestUpdates[record.relativePath] = record;
    }

    // Call it once the file is in place, because size, modification time and inode are read from
    // disk. They stay empty when the lookup gives nothing or the file is dataless.
    TreeFileRecord newRecord(const std::string& path, const std::string& hash,
                             const std::optional<std::string>& inputsHash) const {
        TreeFileRecord record{mapping_.id, path, hash, inputsHash, wholeSeconds(context_.now), {}, {}, {}};
        if (const auto stat = writer_.files().stat(pathInside(context_.outputRoot, path));
            stat && !stat->isDataless) {
            record.fileSize = stat->size;
            record.fileModifiedNs = stat->modificationTimeNanoseconds;
            record.fileInode = static_cast<std::int64_t>(stat->inode);
        }
        return record;
    }

    // A lookup that fails for any reason but "not found" (a name too long, no access) says
    // nothing about who owns the name, so it ends the message instead of passing for occupied.
    Unowned unownedFileAt(const std::string& path, const fs::path& target, const std::string& hash) const {
        // `lstat` looks at a link itself, so a link counts as `other` even when its target holds
        // the same bytes.
        struct stat info{};
        if (::lstat(target.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                return Unowned::nothing;
            }
            throw TreeFileLookupError(path, errno);
        }
        if (!S_ISREG(info.st_mode)) {
            return Unowned::other;
        }
        // A file that cannot be read counts as `other`, so it is not adopted unseen.
        const auto bytes = writer_.files().read(target.native());
        return bytes && sha256Hex(*bytes) == hash ? Unowned::sameBytes : Unowned::other;
    }

    // `kept` covers both an intact file of ours and an adopted one; `occupied` means that nothing
    // was written or recorded, and the caller must choose another name or give up.
    enum class Placed { kept, written, occupied };

    // Keeps the file when it already holds these bytes, writes it otherwise. A file without a
    // manifest row is never replaced: the same bytes are adopted, anything else is `occupied`.
    Placed keepOrWrite(const std::string& path, std::string_view bytes,
                       const std::optional<std::string>& inputsHash) {
        if (!isSafeRelativePath(path)) {
            throw TreeFileInTheWayError(path);
        }
        const auto target = context_.outputRoot / path;
        const auto hash = sha256Hex(bytes);
        const auto* row = manifest_.find(path);
        // The hashes are compared first, so the file is not checked when its content has to change
        // anyway. A file with a row that fails this test is written again below, even if someone
        // edited it.
        if (row && row->contentHash == hash && check(path).isIntact()) {
            try {
                FileHardening::setImmutable(mapping_.hardened, target);
            } catch (const std::exception&) {
                // Hardening an intact file is best effort.
            }
            // `check` was handed the manifest, so the row is looked up afresh instead of relying
            // on the earlier pointer.
            const auto* current = manifest_.find(path);
            // Changed inputs can still render to the same bytes. Storing the new hash lets the
            // next pass skip the fetch and render; the file itself is left alone.
            if (current->inputsHash != inputsHash) {
                auto updated = *current;
                updated.inputsHash = inputsHash;
                save(updated);
            }
            return Placed::kept;
        }
        // Before looking at the name, so a file standing where the folder belongs is reported as such.
        const auto slash = path.rfind('/');
        // "messages/a.md" needs the folder "messages"; a path without a slash needs just the root.
        ensureRealFolders(context_.outputRoot, slash == std::string::npos ? "" : path.substr(0, slash));
        if (!row) {
            switch (unownedFileAt(path, target, hash)) {
            case Unowned::sameBytes:
                // Adopting records the row without writing, so the path does not appear in
                // `written`.
                save(newRecord(path, hash, inputsHash));
                return Placed::kept;
            case Unowned::other:
                return Placed::occupied;
            case Unowned::nothing:
                break;
            }
        }
        std::optional<std::string> hardeningProblem;
        try {
            writeFileAtomically(bytes, target, mapping_.hardened);
        } catch (const FileHardeningError& error) {
            // The new content is in place: keep its row so it is not written again every pass.
            hardeningProblem = error.what();
        }
        // Has to follow the write, since `newRecord` reads the file's details from disk. Any error
        // other than a hardening failure has already left the function, so no row describes a file
        // that was not saved.
        save(newRecord(path, hash, inputsHash));
        outcome_.written.push_back(path);
        if (hardeningProblem) {
            outcome_.fileProblems.push_back(path + ": " + *hardeningProblem);
        }
        return Placed::written;
    }

    // For message and raw files, whose names are fixed by the stem: with no other name to try, a
    // foreign file in the way ends the message.
    void keepOrWriteOwnFile(const std::string& path, std::string_view bytes,
                            const std::optional<std::string>& inputsHash) {
        if (keepOrWrite(path, bytes, inputsHash) == Placed::occupied) {
            throw TreeFileInTheWayError(path);
        }
    }

    std::string placeAttachment(const std::string& hash, const std::string& preferred,
                                std::string_view bytes) {
        for (int attempt = 0; attempt < maximumAttachmentNameAttempts; ++attempt) {
            auto path = names_.uniqueAttachmentName(hash, preferred);
            if (keepOrWrite(path, bytes, std::nullopt) != Placed::occupied) {
                return path;
            }
            // Someone else's file holds the name: it stays reserved and the next number is tried.
            names_.pathsByKey.erase(hash);
        }
        throw TreeFileInTheWayError(names_.folder + "/" + preferred);
    }

    // The message file is saved with its new inputs hash after all attachments are placed. If a
    // download or an attachment fails, the old row stays, and the next pass finds the same reason
    // to render.
    void fullRender(const std::string& messagePath, const std::string& inputsHash, MessageFormat format,
                    bool extract, const AttachmentFilter& filter, const SummaryRecord* summary, bool isDraft,
                    bool isScheduled, const std::vector<TreeAttachmentRefRecord>& existingRefs) {
        outcome_.fetched = true;
        const auto& message = *job_.message;
        auto& gmail = writer_.gmail();
        const auto full = gmail.fullMessage(message.accountId, message.messageId, context_.stop);

        Mode mode = Mode::metadataOnly();
        std::vector<TreeAttachmentRefRecord> newRefs;
        if (extract) {
            std::map<std::string, const TreeAttachmentRefRecord*> refsByKey;
            for (const auto& ref : existingRefs) {
                // `emplace` keeps the first reference when a part key occurs twice. The map points
                // into `existingRefs`, which outlives it.
                refsByKey.emplace(ref.partKey, &ref);
            }
            std::vector<std::string> paths;
            const auto parts = full.payload ? full.attachmentParts(filter) : std::vector<GmailMessagePart>{};
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const auto& part = parts[i];
                // Parts without an ID are keyed by their position in the filtered list, counted
                // from zero: the third part gets "#2".
                const auto key =
                    part.partId && !part.partId->empty() ? *part.partId : "#" + std::to_string(i);
                std::optional<std::string> path;
                std::string hash;
                if (const auto it = refsByKey.find(key); it != refsByKey.end()) {
                    const auto& ref = *it->second;
                    const auto* row = manifest_.find(ref.relativePath);
                    // An attachment is reused without a download when the reference and the
                    // manifest row agree on the content hash and the file is still intact.
                    // Anything less falls through to fetching the bytes.
                    if (row && row->contentHash == ref.contentHash && isSafeRelativePath(ref.relativePath) &&
                        check(ref.relativePath).isIntact()) {
                        // Registers the reused file under its hash and reserves its name, so that
                        // later attachments of the thread take both into account.
                        names_.pathsByKey[ref.contentHash] = ref.relativePath;
                        names_.reserve(lastComponent(ref.relativePath));
                        path = ref.relativePath;
                        hash = ref.contentHash;
                    }
                }
                if (!path) {
                    std::string bytes;
                    if (part.body && part.body->data) {
                        bytes = Base64URLDecoder::decode(*part.body->data);
                    } else if (part.body && part.body->attachmentId) {
                        bytes = gmail.attachment(message.accountId, message.messageId,
                                                 *part.body->attachmentId, context_.stop);
                    } else {
                        // A part with neither inline data nor an attachment ID has no bytes to
                        // save, so it gets no file, path or reference.
                        continue;
                    }
                    hash = sha256Hex(bytes);
                    // `value_or` covers just a missing file name; an empty one reaches the
                    // sanitizer, which is given its own fallback.
                    const auto preferred =
                        FilenameSanitizer::sanitize(part.filename.value_or("attachment"), "attachment");
                    path = placeAttachment(hash, preferred, bytes);
                }
                paths.push_back(*path);
                newRefs.push_back({mapping_.id, message.messageId, message.threadId, key, hash, *path});
            }
            mode = Mode::extracted(std::move(paths));
        }

        std::string text;
        if (format == MessageFormat::html) {
            text = MessageHTMLRenderer::render(full, message,
                                               summary ? std::optional(summary->summary) : std::nullopt, mode,
                                               filter, isDraft, isScheduled);
        } else {
            text = MessageMarkdownRenderer::render(
                full, message, summary ? std::optional(summary->summary) : std::nullopt, mode, filter,
                isDraft, isScheduled, format == MessageFormat::markdown);
        }
        keepOrWriteOwnFile(messagePath, text, inputsHash);
        // The references are replaced as a set in one write. With extraction off, `newRefs` is
        // empty, so the message is left without references.
        writer_.dbPool()->write([&](DatabaseConnection& db) {
            TreeAttachmentRefs::replaceAll(db, mapping_.id, message.messageId, newRefs);
        });
    }

    void rawMessage() {
        if (!mapping_.includeRawEml) {
            return;
        }
        const auto emlPath = "eml/" + job_.stem + ".eml";
        outcome_.desired.insert(emlPath);
        // An intact file with a row is enough here: no content or inputs are compared, and nothing
        // is downloaded.
        if (manifest_.find(emlPath) && check(emlPath).isIntact()) {
            return;
        }
        const RawMessageMaterializer materializer(writer_.dbPool(), writer_.storagePaths(), writer_.gmail());
        const auto cached = materializer.materialize(job_.message->accountId, job_.message->messageId,
                                                     context_.now, context_.stop);
        const auto bytes = TreeFileAccess::live().read(cached.native());
        if (!bytes) {
            throw CorvaneError("Corvane couldn’t read its downloaded copy of this email.");
        }
        keepOrWriteOwnFile(emlPath, *bytes, std::nullopt);
    }

    const Context& context_;
    const TreeSyncWriter& writer_;
    const MappingRecord& mapping_;
    const TreeSyncPlan::MessageJob& job_;
    ThreadManifest& manifest_;
    TreeSyncPlan::AttachmentNames& names_;
    MessageOutcome outcome_;
};

} // namespace

// Order, separators and the leading version text are all part of the hash, so changing any of them
// renders every message again. With format "html", ID "m1", no date, subject "Hi" and no sender
// name, the text starts "v4|html|m1|-1|Hi||". A missing optional field reads the same as an empty
// one.
std::string inputsText(const MappingRecord& mapping, const MessageRecord& message, const std::string& stem,
                       bool isDraft, bool isScheduled, const SummaryRecord* summary) {
    // Made once per message of every write: appended in place, without temporaries.
    std::string text;
    text.reserve(256 + stem.size() + (summary ? summary->summary.size() : 0));
    const auto field = [&](std::string_view value) {
        text += '|';
        text += value;
    };
    text += "v4";
    field(mapping.messageFormat);
    field(message.messageId);
    field(message.internalDate ? std::to_string(*message.internalDate) : "-1");
    const auto optionalField = [&](const std::optional<std::string>& value) {
        field(value ? std::string_view(*value) : std::string_view());
    };
    optionalField(message.subject);
    optionalField(message.fromName);
    optionalField(message.fromEmail);
    field(mapping.attachmentsMode);
    field(mapping.attachmentTypes);
    field(flag(mapping.excludeInlineImages));
    field(flag(mapping.includeRawEml));
    field(flag(mapping.hardened));
    field(stem);
    // Added only when set, so the text of ordinary messages carries no trace of these two states.
    if (isDraft)
        field("draft");
    if (isScheduled)
        field("scheduled");
    if (summary) {
        field(summary->summary);
        // The time is included as well, so a summary written again with the same words still
        // changes the hash.
        field(shortestSeconds(summary->writtenAt));
    }
    return text;
}

// Returns one result per message started, in job order, holding either an outcome or an error
// text. After a stop request there can be fewer results than jobs.
std::vector<MessageResult> syncThread(const std::vector<TreeSyncPlan::MessageJob>& jobs,
                                      const std::string& threadId, const Context& context) {
    std::vector<MessageResult> results;
    if (jobs.empty()) {
        return results;
    }
    results.reserve(jobs.size());
    // Static, so that references to it stay valid and a thread or message without references needs
    // no copy.
    static const std::vector<TreeAttachmentRefRecord> none;
    const auto refsIt = context.refsByThread.find(threadId);
    const auto& threadRefs = refsIt == context.refsByThread.end() ? none : refsIt->second;
    auto names = TreeSyncPlan::attachmentNames(threadId, context.manifest, threadRefs, context.foldsCase);
    std::unordered_map<std::string, std::vector<TreeAttachmentRefRecord>> refsByMessage;
    for (const auto& ref : threadRefs) {
        refsByMessage[ref.messageId].push_back(ref);
    }
    // Rows saved by one message are visible to the next through this object; the caller receives
    // them in each outcome's `manifestUpdates`.
    ThreadManifest manifest(context.manifest);

    for (const auto& job : jobs) {
        if (context.stop.stop_requested()) {
            break; // the write ends as cancelled; the rest of the thread waits for the next one
        }
        const auto& message = *job.message;
        const SummaryRecord* summary = context.selection.summaryOf(message);
        const bool isDraft = context.selection.isDraft(message);
        const bool isScheduled = context.selection.isScheduled(message);
        const auto refs = refsByMessage.find(message.messageId);
        // Failures are caught per message, so one bad email does not stop the rest of the thread.
        // Rows it saved before failing stay in the database and in the thread's manifest.
        try {
            MessageWork work(context, job, manifest, names);
            results.push_back(
                {job.stem,
                 work.run(summary, isDraft, isScheduled, refs == refsByMessage.end() ? none : refs->second),
                 std::nullopt});
        } catch (const std::exception& error) {
            results.push_back({job.stem, std::nullopt, std::string(error.what())});
        } catch (...) {
            results.push_back({job.stem, std::nullopt, std::string("An unknown error occurred.")});
        }
    }
    return results;
}

} // namespace corvane::TreeMessageJob
