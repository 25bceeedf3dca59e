#include "app/trace_watch.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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
};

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
    // Nothing to report until the traces have told how many start cells
    // there are (the estimate's sample can outlast an interval).
    const int64_t total = state.total.load();
    if (reports.progress && total > 0) {
      const int64_t done = state.done.load();
      reports.progress(done, total, state.steps.load(),
                       std::chrono::duration<double>(now - start).count());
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

}  // namespace stormreach
