// The main of every benchmark program without one of its own.
#include "bench/BenchVerdict.h"

int main(int argc, char** argv) {
    return corvane::bench::runBenchmarks(argc, argv);
}
