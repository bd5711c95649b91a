#pragma once

// What the benchmarks report beside their times: each figure with its target and a bare
// reference (a plain read of the same rows, a plain stat walk of the same tree) timed in the same
// iterations, so a figure measured on a busy machine is judged against what that machine could
// do at that moment; and the memory one repetition took.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

namespace corvane::bench {

// The stored data of one scale, made on first use: one scale on disk at a time, reused by the
// repetitions of that scale.
template <class Stored> Stored& storedAtScale(int count) {
    static int stored = 0;
    static std::unique_ptr<Stored> value;
    if (stored != count) {
        value.reset();
        value = std::make_unique<Stored>(count);
        stored = count;
    }
    return *value;
}

// Seconds `work` took.
template <class Work> double secondsOf(Work&& work) {
    const auto started = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// CPU seconds this process has used so far, every thread included.
inline double processCpuSeconds() {
    timespec used{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) * 1e-9;
}

// The wall and CPU seconds `work` took.
struct Timed {
    double wall = 0;
    double cpu = 0;
};
template <class Work> Timed timed(Work&& work) {
    const double cpuBefore = processCpuSeconds();
    const double wall = secondsOf(work);
    return {wall, processCpuSeconds() - cpuBefore};
}

// Resident memory of this process in kilobytes, as /proc/self/status reports it ("VmRSS",
// "VmHWM"); 0 when it cannot be read.
inline long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return 0;
}

// Peak resident memory since the last reset: the kernel's high-water mark is reset by writing 5
// to /proc/self/clear_refs, so every repetition (or every iteration) reports its own peak
// instead of the first one's.
class PeakMemory {
public:
    PeakMemory() { reset(); }
    void reset() {
        std::ofstream("/proc/self/clear_refs") << "5";
        startKilobytes_ = statusKilobytes("VmRSS");
    }
    double peakMegabytes() const { return static_cast<double>(statusKilobytes("VmHWM")) / 1024.0; }
    // Above what was resident at the reset.
    double peakGrowthMegabytes() const {
        return static_cast<double>(statusKilobytes("VmHWM") - startKilobytes_) / 1024.0;
    }

private:
    long startKilobytes_ = 0;
};

// Times of one figure and of its bare reference, summed over the iterations.
class FigureTimes {
public:
    // `work` is the figure; its time becomes the iteration's time (UseManualTime).
    template <class Reference, class Work>
    void measure(benchmark::State& state, Reference&& reference, Work&& work) {
        const double referenceSeconds = secondsOf(reference);
        add(state, referenceSeconds, secondsOf(work));
    }
    void add(benchmark::State& state, double referenceSeconds, double workSeconds) {
        referenceSeconds_ += referenceSeconds;
        workSeconds_ += workSeconds;
        state.SetIterationTime(workSeconds);
    }
    // The same with the CPU time of each beside it.
    void add(benchmark::State& state, const Timed& reference, const Timed& work) {
        add(state, reference.wall, work.wall);
        referenceCpuSeconds_ += reference.cpu;
        workCpuSeconds_ += work.cpu;
        withCpu_ = true;
    }

    // Counters: the mean figure and reference in milliseconds, the figure as a multiple of the
    // reference, both targets (0 = none), whether both are met, and the CPU times when added;
    // with `cpuToo` the CPU time must keep within the multiple as well.
    enum class Multiple { wallTime, wallAndCpuTime };
    void report(benchmark::State& state, const std::string& referenceName, double targetMilliseconds,
                double targetMultiple, Multiple judged = Multiple::wallTime) const {
        const double iterations = static_cast<double>(state.iterations());
        const double milliseconds = workSeconds_ / iterations * 1e3;
        const double reference = referenceSeconds_ / iterations * 1e3;
        const double multiple = reference > 0 ? milliseconds / reference : 0.0;
        state.counters["ms"] = milliseconds;
        state.counters[referenceName + "_ms"] = reference;
        state.counters["x_" + referenceName] = multiple;
        state.counters["target_ms"] = targetMilliseconds;
        state.counters["target_x"] = targetMultiple;
        const bool inTime = targetMilliseconds <= 0 || milliseconds < targetMilliseconds;
        bool inMultiple = targetMultiple <= 0 || multiple <= targetMultiple;
        if (withCpu_) {
            const double cpu = workCpuSeconds_ / iterations * 1e3;
            const double referenceCpu = referenceCpuSeconds_ / iterations * 1e3;
            const double cpuMultiple = referenceCpu > 0 ? cpu / referenceCpu : 0.0;
            state.counters["cpu_ms"] = cpu;
            state.counters[referenceName + "_cpu_ms"] = referenceCpu;
            state.counters["cpu_x_" + referenceName] = cpuMultiple;
            if (judged == Multiple::wallAndCpuTime && targetMultiple > 0) {
                inMultiple = inMultiple && cpuMultiple <= targetMultiple;
            }
        }
        state.counters["meets_target"] = inTime && inMultiple ? 1 : 0;
    }

private:
    double referenceSeconds_ = 0;
    double workSeconds_ = 0;
    double referenceCpuSeconds_ = 0;
    double workCpuSeconds_ = 0;
    bool withCpu_ = false;
};

} // namespace corvane::bench
