#pragma once

#include <benchmark/benchmark.h>

namespace bench {

/// Runs the benchmarks the command line asks for, as Google Benchmark's own entry point does.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
