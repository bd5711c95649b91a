/*
 * Runs one request through the external script and turns the way it ended into text or an
 * exception. The prompt goes into a folder made for this run, where two more files carry signals:
 * creating cancel asks the script to stop, and status is where it reports its outcome. A watchdog
 * covers a script that does not end by itself. After the exit, remaining output is drained for a
 * limited time, then the reported outcome is judged, with the exit status used only when there is
 * none. A stop request from the caller outranks both.
 */
#include "core/summarize/UserScriptSummarizeRunner.h"

#include "core/base/CancellationError.h"
#include "core/notify/AppLog.h"
#include "core/platform/Utf8.h"
#include "core/summarize/ChildProcess.h"
#include "core/summarize/RunFolder.h"
#include "core/summarize/SummarizerScript.h"
#include "core/summarize/SummarizerScriptInstaller.h"
#include "core/summarize/TextFile.h"

#include <fcntl.h>
#include <signal.h>
#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <unistd.h>

#include <cmath>
#include <memory>

namespace corvane {

namespace {

// The last `count` user-perceived characters of the text (all of it when shorter).
std::string lastCharacters(const std::string& text, int count) {
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Stays 0 when ICU reports an error, so the caller then gets the whole text.
    std::size_t start = 0;
    if (U_SUCCESS(status)) {
        iterator->setText(utext, status);
        // Positions over UTF-8 text are byte offsets, so they fit substr directly. For "abc" and a
        // count of 2 the position goes 3, 2, 1 and the result is "bc".
        int32_t position = iterator->last();
        for (int i = 0; i < count && position > 0; ++i) {
            position = iterator->previous();
        }
        start = position == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(position);
    }
    utext_close(utext);
    return text.substr(start);
}

// Only zero-length lines are skipped; one holding just spaces counts. In "a\nb\n" the empty piece
// after the final newline leaves last at "b".
std::string lastNonEmptyLine(const std::string& text) {
    std::string last;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        if (end > start) {
            last = text.substr(start, end - start);
        }
        start = end + 1;
    }
    return last;
}

// Closes the bracket that the callers open in their message. The byte count covers the whole text,
// the quoted tail at most 500 characters.
LogMessage errorTail(const std::string& errorText) {
    return LogMessage::of(errorText.size(), " bytes on stderr: ", logPrivate(lastCharacters(errorText, 500)),
                          ")");
}

} // namespace

std::int64_t UserScriptSummarizeRunner::wholeSecondTimeout(const SummarizeRunRequest& request) {
    if (!request.timeout) {
        return unlimitedTimeoutSeconds;
    }
    // Rounding up keeps a short positive limit from turning into 0: 0.4 s becomes 1, and 90.2 s
    // becomes 91.
    return static_cast<std::int64_t>(std::ceil(request.timeout->count()));
}

std::string UserScriptSummarizeRunner::run(const SummarizeRunRequest& request, std::stop_token stop) const {
    if (prepare) {
        if (auto reason = prepare()) {
            throw SummarizeEngineError::runnerUnavailable(*reason);
        }
    }
    const auto script = SummarizerScriptInstaller::scriptURL();
    if (!script) {
        throw SummarizeEngineError::runnerUnavailable(std::string(installMessage));
    }
    RunFolder folder(request.prompt);
    const std::filesystem::path cancelFile = folder.path() / "cancel";
    const std::filesystem::path statusFile = folder.path() / "status";
    if (::access(script->c_str(), X_OK) != 0) {
        throw SummarizeEngineError::runnerUnavailable(std::string(installMessage));
    }
    const std::int64_t seconds = wholeSecondTimeout(request);

    ChildProcess::Launch launch;
    launch.executable = *script;
    launch.arguments = {request.presetId, std::to_string(seconds), cancelFile.string(), statusFile.string()};
    launch.standardInputFile = folder.promptFile();

    std::unique_ptr<ChildProcess> child;
    try {
        child = std::make_unique<ChildProcess>(launch);
    } catch (const std::system_error& error) {
        // The script can vanish or change after the access check, so these launch errors get the
        // same message; other system errors pass through unchanged.
        if (error.code() == std::errc::no_such_file_or_directory ||
            error.code() == std::errc::permission_denied ||
            error.code() == std::errc::executable_format_error) {
            throw SummarizeEngineError::runnerUnavailable(std::string(installMessage));
        }
        throw;
    }

    // A stop only asks the script to stop; it reports how it ended as usual.
    std::stop_callback onStop(stop, [&cancelFile] {
        // Runs at once if the stop came before registration, otherwise on the thread that requests
        // it. The file's existence is the signal, so nothing is written to it.
        const int fd = ::open(cancelFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        }
    });
    ProcessWaker waker;
    // With the default grace period, a 120 s limit gives 30 + 120 + 10 = 160 s, which leaves the
    // script time to enforce its own limit and report first.
    const auto watchdog = std::chrono::duration_cast<Clock::Duration>(
        gracePeriod + std::chrono::duration<double>(static_cast<double>(seconds) + 10.0));
    ProcessTimer timer(*clock, watchdog, waker);

    if (child->pumpUntilExit(&waker, std::nullopt) == ChildProcess::Progress::woken) {
        // The script stopped supervising itself; leave nothing of it running.
        child->stop(std::chrono::seconds(1));
        // If a stop was requested too, the expiry counts as a cancellation. Otherwise the error
        // names the limit given to the script, not the longer watchdog time.
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        throw SummarizeEngineError::runnerTimedOut(
            std::chrono::duration<double>(static_cast<double>(seconds)));
    }
    const auto readerDeadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(readerGracePeriod);
    if (child->pump(nullptr, readerDeadline) != ChildProcess::Progress::finished) {
        AppLog::write(LogMessage::of("summariser: script exited but its output was still open after ",
                                     static_cast<long long>(readerGracePeriod.count()),
                                     "s; using what was read"));
        // Whatever still holds the pipes outlived the script that started it.
        child->signalGroup(SIGKILL);
    }
    child->abandonOutputAndReap();
    const std::string errorText = utf8::sanitized(child->errorOutput());

    // A file that is absent, unreadable or not parsable gives no outcome, which leaves the exit
    // status to decide below.
    const auto status = readUTF8TextFile(statusFile);
    const auto outcome = status ? SummarizerScript::parseOutcome(*status) : std::nullopt;
    using Outcome = SummarizerScript::Outcome;
    const bool stopped = outcome && (std::holds_alternative<Outcome::TimedOut>(outcome->value) ||
                                     std::holds_alternative<Outcome::Cancelled>(outcome->value));
    if (stopped || stop.stop_requested()) {
        // Without job control the script's stop misses a process that ignored SIGTERM and
        // lost its parent; it is still in the script's process group.
        child->signalGroup(SIGKILL);
    }
    // Checked before the outcome, so a run that succeeded just as the stop arrived still ends as
    // cancelled and its output is dropped.
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    if (!outcome) {
        if (child->status() != 0) {
            AppLog::write(LogMessage::of("summariser: script failed without reporting a status: ",
                                         child->exitedBySignal() ? "signal " : "exit ", child->status(), " (",
                                         errorTail(errorText)));
            throw SummarizeEngineError::runnerFailed(-1);
        }
        return utf8::sanitized(child->output());
    }
    // This is the status of the runner as the script reported it, not the exit status of the
    // script itself.
    if (const auto* exited = std::get_if<Outcome::Exited>(&outcome->value)) {
        if (exited->status == 0) {
            return utf8::sanitized(child->output());
        }
        AppLog::write(LogMessage::of("summariser: runner exited with status ", exited->status, " (",
                                     errorTail(errorText)));
        throw SummarizeEngineError::runnerFailed(exited->status, request.commandTemplate);
    }
    if (const auto* failed = std::get_if<Outcome::SetupFailed>(&outcome->value)) {
        throw SummarizeEngineError::runnerUnavailable(
            "The summariser script could not start the runner: " + failed->reason + ".");
    }
    if (std::holds_alternative<Outcome::TimedOut>(outcome->value)) {
        throw SummarizeEngineError::runnerTimedOut(
            std::chrono::duration<double>(static_cast<double>(seconds)));
    }
    // Reached when the script reports a cancellation although no stop was seen on this token.
    if (std::holds_alternative<Outcome::Cancelled>(outcome->value)) {
        throw CancellationError();
    }
    // For the remaining outcomes the script's last words on stderr serve as the reason, with the
    // install message when it printed nothing.
    const std::string line = lastNonEmptyLine(errorText);
    throw SummarizeEngineError::runnerUnavailable(line.empty() ? std::string(installMessage) : line);
}

} // namespace corvane
