// Long traces, watched: the traces run on a thread of their own (with as
// many OpenMP threads as the caller's setting gives) while the calling thread
// reports on them at a fixed interval, however long a single start cell
// takes. Every report is made on the calling thread, so console and log
// lines never come from the tracing threads. The traces' results do not
// depend on the watching.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/tracers.h"

namespace stormreach {

// What the watching thread reports. `estimate` is called once when the
// traces post their work estimate (they wait until it has been reported, so
// its lines come before any other); `progress` every interval after the
// start, with the start cells done and the start cells in all as the traces
// last told them (no report until they first do), the path steps they have
// told of so far (within the traces of single start cells too) and the
// seconds since the start. While a sampling pass runs before the traces,
// `sampling` takes the place of `progress`, with the pass, the start cells it
// has sampled and their path steps so far, and the seconds since the start.
struct TraceReports {
  std::function<void(const TraceWorkEstimate&)> estimate;
  std::function<void(int64_t done, int64_t total, int64_t steps, double seconds)> progress;
  std::function<void(SamplePass pass, int64_t cells, int64_t steps, double seconds)> sampling;
};

// Runs `trace` on a thread of its own, handing it an observer whose calls
// reach `reports` on the calling thread, and returns its result. An
// exception that leaves `trace` is thrown again here, once its thread ended.
int64_t RunWatched(const std::function<int64_t(const TraceObserver&)>& trace,
                   const TraceReports& reports, std::chrono::milliseconds interval);

// The console's progress line (one leading blank): the start cells done of
// all (or, before the traces have told their count, the steps alone), the
// steps against the estimate, the seconds elapsed, and the seconds to go:
// from the start cells once some are done, else from the steps against the
// estimate ("at least" while that rests on a sample cut short), and none at
// all once the steps have passed the estimate with no start cell done.
// `estimate` may be null (none was made).
std::string TraceProgressLine(int64_t done, int64_t total, int64_t steps,
                              const TraceWorkEstimate* estimate, double elapsed);
// The line that stands for it while a sampling pass runs before the traces.
std::string SamplingProgressLine(SamplePass pass, int64_t cells, int64_t steps, double elapsed);

}  // namespace stormreach
