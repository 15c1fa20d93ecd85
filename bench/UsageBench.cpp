/*
 * Measures two costs: a user action run through the usage tracking, with consent withheld and
 * given, and the wording of a number as a ballpark description. The tracking benchmark swaps its
 * own client in for the shared one, times an action that only counts, and puts the previous client
 * back, so what runs later in the process keeps its client.
 */
#include "usage/Ballpark.h"
#include "usage/TrackedAction.h"
#include "usage/UsageSignals.h"

#include <benchmark/benchmark.h>

namespace {

class DiscardingTransport final : public AnalyticsTransport {
public:
    void deliver(const AnalyticsSignal& signal) override { benchmark::DoNotOptimize(signal.parameters.size()); }
};

// What every user action pays on top of its own work: the interval (off), the detection, two clock readings and
// one event built and handed on.
void BM_TrackUserAction(benchmark::State& state)
{
    const bool consent = state.range(0) != 0;
    auto client = std::make_shared<AnalyticsClient>(std::make_unique<DiscardingTransport>());
    client->initialize(AnalyticsConfiguration{.sendNewSessionBeganSignal = false, .analyticsDisabled = !consent});
    const auto previous = Usage::setAnalyticsClient(client);
    const Usage::TrackedAction action{.type = Usage::UserAction::Type::stageLines,
                                      .area = Usage::AppArea::editor,
                                      .optionalDetails = {{Usage::UserAction::OptionalDetailKey::itemCount, 12}}};
    int runs = 0;
    for (auto _ : state)
        Usage::trackUserAction(action, [&] { ++runs; });
    benchmark::DoNotOptimize(runs);
    Usage::setAnalyticsClient(previous);
}
BENCHMARK(BM_TrackUserAction)->ArgName("consent")->Arg(0)->Arg(1);

void BM_BallparkDescription(benchmark::State& state)
{
    double value = 0.00037;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ballparkDescription(value));
        // The factor walks through the magnitudes, from 0.00037 to 0.001369 and onwards, and
        // starts over once 1e12 is reached.
        value = value < 1e12 ? value * 3.7 : 0.00037;
    }
}
BENCHMARK(BM_BallparkDescription);

} // namespace
