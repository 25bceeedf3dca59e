// Watched traces: the reports come from the calling thread at their interval
// while a single slow start cell holds the traces, the estimate comes first,
// the caller's thread count reaches the traces, a sampling pass before the
// traces is reported as such, and a failure in the traces reaches the
// caller. The progress line says what the seconds to go rest on.
#include "app/trace_watch.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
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

// A sampling pass told from two threads is reported with its own counts in
// place of the progress, and the progress is back once the pass has ended.
TEST(RunWatched, ReportsASamplingPassWhileItRuns) {
  std::mutex mutex;
  std::condition_variable reported;
  std::vector<std::string> lines;
  int32_t samplingSeen = 0;
  TraceReports reports;
  reports.progress = [&](int64_t done, int64_t total, int64_t steps, double) {
    const std::lock_guard<std::mutex> lock(mutex);
    lines.push_back("progress " + std::to_string(done) + " of " + std::to_string(total) + ", " +
                    std::to_string(steps) + " steps");
    reported.notify_all();
  };
  reports.sampling = [&](SamplePass pass, int64_t cells, int64_t steps, double) {
    const std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(std::string(pass == SamplePass::RowWork ? "rows " : "estimate ") +
                    std::to_string(cells) + " cells, " + std::to_string(steps) + " steps");
    if (cells == 5 && steps == 900) ++samplingSeen;
    reported.notify_all();
  };
  const auto waitFor = [&](const std::function<bool()>& seen) {
    std::unique_lock<std::mutex> lock(mutex);
    EXPECT_TRUE(reported.wait_for(lock, 60s, seen));
  };
  RunWatched(
      [&](const TraceObserver& observer) -> int64_t {
        observer.sampling(SamplePass::WorkEstimate, 0, 0);
        observer.sampling(SamplePass::WorkEstimate, 1, 100);  // not counted in the next pass
        observer.sampling(SamplePass::None, 0, 0);
        // The rows' pass begins after the traces told their count.
        observer.progress(0, 10);
        observer.sampling(SamplePass::RowWork, 0, 0);
        std::thread other([&] { observer.sampling(SamplePass::RowWork, 2, 400); });
        observer.sampling(SamplePass::RowWork, 3, 500);
        other.join();
        waitFor([&] { return samplingSeen >= 2; });
        observer.sampling(SamplePass::None, 0, 0);
        observer.progress(4, 10);
        observer.steps(70);
        waitFor([&] { return !lines.empty() && lines.back() == "progress 4 of 10, 70 steps"; });
        return 0;
      },
      reports, 5ms);
  // While the rows were sampled no progress line came, however long; the
  // counts are the pass's own, told from both threads.
  const auto firstRows = std::find(lines.begin(), lines.end(), "rows 5 cells, 900 steps");
  ASSERT_NE(firstRows, lines.end());
  const auto isProgress = [](const std::string& l) { return l.rfind("progress", 0) == 0; };
  const auto ended = std::find_if(firstRows, lines.end(), isProgress);
  EXPECT_EQ(std::count(firstRows, ended, "rows 5 cells, 900 steps"), ended - firstRows);
  EXPECT_TRUE(std::all_of(ended, lines.end(), isProgress));
  EXPECT_EQ(lines.back(), "progress 4 of 10, 70 steps");
  const std::vector<std::string> partial = {"rows 0 cells, 0 steps", "rows 2 cells, 400 steps",
                                            "rows 3 cells, 500 steps", "rows 5 cells, 900 steps",
                                            "estimate 0 cells, 0 steps",
                                            "estimate 1 cells, 100 steps"};
  for (const std::string& line : lines) {
    if (isProgress(line)) continue;
    EXPECT_NE(std::find(partial.begin(), partial.end(), line), partial.end()) << line;
  }
}

// What the seconds to go rest on: the start cells once some are done; before
// that the steps against the estimate, as a floor while the estimate rests on
// a sample cut short; nothing once the steps passed the estimate or when
// there is no estimate at all.
TEST(TraceProgressLine, SaysWhatTheSecondsToGoRestOn) {
  TraceWorkEstimate whole;
  whole.startCells = whole.plannedCells = whole.sampledCells = 100;
  whole.estimatedSteps = 4000.0;
  TraceWorkEstimate rushed = whole;  // the sample's time ran out
  rushed.sampledCells = 60;
  TraceWorkEstimate capped = whole;  // traces cut at the step cap
  capped.capped = true;
  capped.cappedCells = 2;
  TraceWorkEstimate states = whole;  // another tracer's unit of work
  states.workUnit = "trace states";
  struct Case {
    const char* what;
    int64_t done, total, steps;
    const TraceWorkEstimate* estimate;
    std::string expected;
  };
  const Case cases[] = {
      {"steps against a whole estimate", 0, 100, 1000, &whole,
       " Traced 0.00% (0 of 100 start cells), 1000 path steps (25.0% of the estimate); "
       "20 s elapsed, about 60 s to go"},
      {"against an estimate whose time ran out", 0, 100, 1000, &rushed,
       " Traced 0.00% (0 of 100 start cells), 1000 path steps (25.0% of the estimate); "
       "20 s elapsed, at least about 60 s to go"},
      {"against an estimate with capped traces", 0, 100, 1000, &capped,
       " Traced 0.00% (0 of 100 start cells), 1000 path steps (25.0% of the estimate); "
       "20 s elapsed, at least about 60 s to go"},
      {"steps past a cut-short estimate", 0, 100, 9000, &capped,
       " Traced 0.00% (0 of 100 start cells), 9000 path steps (225.0% of the estimate); "
       "20 s elapsed"},
      {"start cells done, whatever the estimate", 20, 100, 9000, &capped,
       " Traced 20.00% (20 of 100 start cells), 9000 path steps (225.0% of the estimate); "
       "20 s elapsed, about 80 s to go"},
      {"no estimate and no start cell done", 0, 100, 1000, nullptr,
       " Traced 0.00% (0 of 100 start cells), 1000 path steps; 20 s elapsed"},
      {"no start cell counted yet", 0, 0, 1000, &rushed,
       " Tracing; 1000 path steps (25.0% of the estimate); 20 s elapsed, at least about 60 s to go"},
      {"every start cell done", 100, 100, 4000, &whole,
       " Traced 100.00% (100 of 100 start cells), 4000 path steps (100.0% of the estimate); "
       "20 s elapsed"},
      {"the estimate's unit of work", 0, 100, 1000, &states,
       " Traced 0.00% (0 of 100 start cells), 1000 trace states (25.0% of the estimate); "
       "20 s elapsed, about 60 s to go"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TraceProgressLine(c.done, c.total, c.steps, c.estimate, 20.0), c.expected) << c.what;
  }
  EXPECT_EQ(SamplingProgressLine(SamplePass::RowWork, 12, 3456, 130.0),
            " Sampling each row's work to share the rows among threads: 12 start cells, 3456 "
            "path steps; 130 s elapsed");
  EXPECT_EQ(SamplingProgressLine(SamplePass::WorkEstimate, 7, 89, 2.0),
            " Sampling start cells for the work estimate: 7 start cells, 89 path steps; 2 s elapsed");
}

}  // namespace
}  // namespace stormreach
