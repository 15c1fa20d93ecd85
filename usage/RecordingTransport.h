/*
 * Collects copies of the delivered signals in call order until they are cleared.
 */
#pragma once

#include "usage/AnalyticsClient.h"

#include <vector>

/// Keeps every delivered signal in memory, for tests.
class RecordingTransport final : public AnalyticsTransport {
public:
    void deliver(const AnalyticsSignal& signal) override { m_signals.push_back(signal); }

    // Later deliveries show through this reference and can invalidate its iterators.
    const std::vector<AnalyticsSignal>& deliveredSignals() const { return m_signals; }
    void clear() { m_signals.clear(); }

private:
    std::vector<AnalyticsSignal> m_signals;
};
