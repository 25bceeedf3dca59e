#include "app/trace_watch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace stormreach {
namespace {

// What the tracing thread hands to the watching one.
struct WatchState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<TraceWorkEstimate> estimate;  // posted, not yet reported
  bool finished = false;
  std::atomic<int64_t> done{0};
  std::atomic<int64_t> total{0};
  std::atomic<int64_t> steps{0};
  // The sampling pass running (SamplePass::None when none) and its counts.
  // A pass begins on one thread before any other tells of it.
  std::atomic<SamplePass> samplePass{SamplePass::None};
  std::atomic<int64_t> sampleCells{0};
  std::atomic<int64_t> sampleSteps{0};
};

void TellSampled(WatchState& state, SamplePass pass, int64_t moreCells, int64_t moreSteps) {
  if (pass != state.samplePass.load()) {
    state.sampleCells.store(0);
    state.sampleSteps.store(0);
    state.samplePass.store(pass);
  }
  state.sampleCells.fetch_add(moreCells);
  state.sampleSteps.fetch_add(moreSteps);
}

// Posts the estimate and waits until the watching thread has reported it.
void PostEstimate(WatchState& state, const TraceWorkEstimate& estimate) {
  std::unique_lock<std::mutex> lock(state.mutex);
  state.estimate = estimate;
  state.changed.notify_all();
  state.changed.wait(lock, [&] { return !state.estimate || state.finished; });
}

}  // namespace

int64_t RunWatched(const std::function<int64_t(const TraceObserver&)>& trace,
                   const TraceReports& reports, std::chrono::milliseconds interval) {
  WatchState state;
  TraceObserver observer;
  if (reports.estimate) {
    observer.estimated = [&state](const TraceWorkEstimate& e) { PostEstimate(state, e); };
  }
  // The total first: a reader that sees a count sees its total too.
  observer.progress = [&state](int64_t done, int64_t total) {
    state.total.store(total);
    state.done.store(done);
  };
  observer.steps = [&state](int64_t more) { state.steps.fetch_add(more); };
  observer.sampling = [&state](SamplePass pass, int64_t cells, int64_t steps) {
    TellSampled(state, pass, cells, steps);
  };

  int64_t result = 0;
  std::exception_ptr failure;
#ifdef _OPENMP
  // A new thread starts from the default thread count, not the caller's.
  const int threads = omp_get_max_threads();
#endif
  std::thread tracer([&] {
#ifdef _OPENMP
    omp_set_num_threads(threads);
#endif
    try {
      result = trace(observer);
    } catch (...) {
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.finished = true;
    state.changed.notify_all();
  });

  const auto start = std::chrono::steady_clock::now();
  auto next = start + interval;
  std::unique_lock<std::mutex> lock(state.mutex);
  while (!state.finished) {
    state.changed.wait_until(lock, next, [&] { return state.finished || state.estimate; });
    if (state.estimate) {
      const TraceWorkEstimate estimate = *state.estimate;
      lock.unlock();
      reports.estimate(estimate);
      lock.lock();
      state.estimate.reset();
      state.changed.notify_all();
      continue;
    }
    if (state.finished || std::chrono::steady_clock::now() < next) continue;
    lock.unlock();
    const auto now = std::chrono::steady_clock::now();
    // A sampling pass is told as such; else nothing to report until the
    // traces have told how many start cells there are.
    const SamplePass pass = state.samplePass.load();
    const int64_t total = state.total.load();
    const double seconds = std::chrono::duration<double>(now - start).count();
    if (pass != SamplePass::None) {
      if (reports.sampling) {
        reports.sampling(pass, state.sampleCells.load(), state.sampleSteps.load(), seconds);
      }
    } else if (reports.progress && total > 0) {
      const int64_t done = state.done.load();
      reports.progress(done, total, state.steps.load(), seconds);
    }
    // The next report an interval on, or after a slow report an interval
    // after it, never a burst of them.
    next = std::max(next + interval, now + interval / 2);
    lock.lock();
  }
  lock.unlock();
  tracer.join();
  if (failure) std::rethrow_exception(failure);
  return result;
}

std::string TraceProgressLine(int64_t done, int64_t total, int64_t steps,
                              const TraceWorkEstimate* estimate, double elapsed) {
  char line[300];
  const double estimatedSteps = estimate ? estimate->estimatedSteps : 0.0;
  const char* unit = estimate ? estimate->workUnit : "path steps";
  const double cellFraction =
      total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 0.0;
  const double stepFraction =
      estimatedSteps > 0.0 ? static_cast<double>(steps) / estimatedSteps : 0.0;
  int written = 0;
  if (total <= 0) {
    written = std::snprintf(line, sizeof line, " Tracing; %lld %s", static_cast<long long>(steps),
                            unit);
  } else {
    written = std::snprintf(line, sizeof line, " Traced %.2f%% (%lld of %lld start cells), %lld %s",
                            100.0 * cellFraction, static_cast<long long>(done),
                            static_cast<long long>(total), static_cast<long long>(steps), unit);
  }
  const auto append = [&](const char* format, double value) {
    if (written > 0 && static_cast<size_t>(written) < sizeof line) {
      written += std::snprintf(line + written, sizeof line - written, format, value);
    }
  };
  if (estimatedSteps > 0.0) append(" (%.1f%% of the estimate)", 100.0 * stepFraction);
  append("; %.0f s elapsed", elapsed);
  // Start cells are the surer measure once some are done. Before that the
  // steps against the estimate, while they are short of it: from a sample
  // cut short (its costly traces capped, or its later cells never reached)
  // the time left is a floor, and once the steps pass the estimate there is
  // nothing left to go by.
  if (cellFraction > 0.0) {
    if (cellFraction < 1.0) {
      append(", about %.0f s to go", elapsed * (1.0 - cellFraction) / cellFraction);
    }
  } else if (stepFraction > 0.0 && stepFraction < 1.0) {
    append(estimate->CutShort() ? ", at least about %.0f s to go" : ", about %.0f s to go",
           elapsed * (1.0 - stepFraction) / stepFraction);
  }
  return line;
}

std::string SamplingProgressLine(SamplePass pass, int64_t cells, int64_t steps, double elapsed) {
  const char* what = pass == SamplePass::RowWork ? "Sampling each row's work to share the rows among threads"
                     : pass == SamplePass::MergedWindow
                         ? "Sampling merged traces for the work estimate"
                         : "Sampling start cells for the work estimate";
  const char* unit = pass == SamplePass::MergedWindow ? "merged steps" : "path steps";
  char line[300];
  std::snprintf(line, sizeof line, " %s: %lld start cells, %lld %s; %.0f s elapsed", what,
                static_cast<long long>(cells), static_cast<long long>(steps), unit, elapsed);
  return line;
}

}  // namespace stormreach
