#include "core/summarize/SummarizeRunner.h"

#include <cmath>

namespace corvane {

SummarizeEngineError SummarizeEngineError::runnerFailed(std::int32_t status) {
    return {Kind::runnerFailed, status, {}, "Runner exited with status " + std::to_string(status) + "."};
}

SummarizeEngineError SummarizeEngineError::runnerTimedOut(std::chrono::duration<double> seconds) {
    const auto whole = static_cast<long long>(std::trunc(seconds.count()));
    return {Kind::runnerTimedOut, 0, seconds, "Runner timed out after " + std::to_string(whole) + "s."};
}

SummarizeEngineError SummarizeEngineError::runnerUnavailable(const std::string& message) {
    return {Kind::runnerUnavailable, 0, {}, message};
}

} // namespace corvane
