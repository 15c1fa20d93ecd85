#include "gitkit/GCRepository.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_OpenRepository(benchmark::State& state)
{
    QTemporaryDir folder;
    GCRepository::create(folder.path());
    for (auto _ : state)
        benchmark::DoNotOptimize(GCRepository::open(folder.path()));
}
BENCHMARK(BM_OpenRepository);
