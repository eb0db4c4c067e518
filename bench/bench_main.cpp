// Entry of orvanta_bench: the private data folders first, then Google Benchmark, then the clean-up.
#include <benchmark/benchmark.h>

#include "bench_env.hpp"

int main(int argc, char** argv) {
    // Before anything computes the program's paths: they are fixed for the rest of the process.
    orvanta::bench::enter_sandbox();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        orvanta::bench::leave_sandbox();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    orvanta::bench::leave_sandbox();
    return 0;
}
