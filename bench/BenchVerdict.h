#pragma once

// A benchmark program's verdict: it fails (exits 1) when a figure missed its target, that is a
// run reported the counter "meets_target" as 0 or ended in an error, and names each such run on
// standard error after the figures. The figures show as Google Benchmark shows them.
#include <benchmark/benchmark.h>

namespace corvane::bench {

// Initialises Google Benchmark from the command line, runs the benchmarks it selects and returns
// the program's exit code: 0 when every figure met its target.
int runBenchmarks(int argc, char** argv);

} // namespace corvane::bench
