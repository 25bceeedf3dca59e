// Watched traces: the reports come from the calling thread at their interval
// while a single slow start cell holds the traces, the estimate comes first,
// the caller's thread count reaches the traces, and a failure in the traces
// reaches the caller.
#include "app/trace_watch.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/thread_scope.h"

namespace stormreach {
namespace {

using namespace std::chrono_literals;

TEST(RunWatched, ReportsFromTheCallingThreadWhileOneCellHoldsTheTraces) {
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable reported;
  std::vector<std::string> lines;
  int32_t progressLines = 0;
  TraceReports reports;
  reports.estimate = [&](const TraceWorkEstimate& e) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    const std::lock_guard<std::mutex> lock(mutex);
    lines.push_back("estimate " + std::to_string(e.startCells));
  };
  reports.progress = [&](int64_t done, int64_t total, int64_t steps, double seconds) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_GE(seconds, 0.0);
    const std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(std::to_string(done) + " of " + std::to_string(total) + ", " +
                    std::to_string(steps) + " steps");
    if (done == 3 && steps == 1200) ++progressLines;
    reported.notify_all();
  };

  test_support::Threads threads(3);
  const int64_t result = RunWatched(
      [&](const TraceObserver& observer) -> int64_t {
        EXPECT_NE(std::this_thread::get_id(), caller);
        EXPECT_EQ(omp_get_max_threads(), 3);
        TraceWorkEstimate estimate;
        estimate.startCells = 10;
        observer.estimated(estimate);
        observer.progress(0, 10);
        observer.progress(3, 10);
        // One slow start cell, which tells of its steps from two threads:
        // the traces go on only once the watcher has reported twice meanwhile.
        std::thread other([&] { observer.steps(500); });
        observer.steps(700);
        other.join();
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(reported.wait_for(lock, 60s, [&] { return progressLines >= 2; }));
        lock.unlock();
        observer.progress(10, 10);
        return 42;
      },
      reports, 5ms);
  EXPECT_EQ(result, 42);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "estimate 10");
  EXPECT_GE(std::count(lines.begin(), lines.end(), "3 of 10, 1200 steps"), 2);
}

TEST(RunWatched, AFailureInTheTracesReachesTheCaller) {
  EXPECT_THROW(RunWatched([](const TraceObserver&) -> int64_t { throw std::runtime_error("x"); },
                          {}, 5ms),
               std::runtime_error);
}

}  // namespace
}  // namespace stormreach
