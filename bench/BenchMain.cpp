// The entry point of the benchmarks that need no widgets: the allocator is set up as the program sets it up, so
// that they measure what users run.

#include "bench/RunBenchmarks.h"
#include "runtime/FreeMemoryReturn.h"

int main(int argc, char** argv)
{
    FreeMemoryReturn::setUpAllocator(argv);
    return bench::runBenchmarks(argc, argv);
}
