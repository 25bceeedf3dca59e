#include "app/run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>

#include "app/run_files.h"
#include "app/run_input.h"
#include "app/trace_watch.h"
#include "app/tracers.h"
#include "build_info.h"
#include "foundation/free_format.h"
#include "foundation/messages.h"
#include "foundation/process.h"
#include "foundation/run_log.h"
#include "foundation/text.h"
#include "foundation/units.h"
#include "grid/cell_access.h"
#include "grid/io/flt_write.h"

namespace stormreach {
namespace {

constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",
                                         "May",     "June",     "July",      "August",
                                         "September", "October", "November", "December"};

// The run whose grids are released at exit, also after a fatal stop, so that
// no scratch file of a grid kept on disk is left behind.
RunState* gActiveRun = nullptr;

void ReleaseRunGrids(RunState& state) {
  DestroyGrid(state.accum);
  for (R4Grid_type* grid : {&state.dem.elev, &state.dem.grad, &state.dem.aspect, &state.dem.bcon}) {
    DestroyGrid(*grid);
  }
}

void ReleaseActiveRunAtExit() {
  if (gActiveRun) ReleaseRunGrids(*gActiveRun);
  gActiveRun = nullptr;
}

// Holds a run's address for the exit handler for as long as the run's state
// lives. A caller's stop hook that throws unwinds the run: the state goes,
// and so must its address, or the handler would release the grids of an
// object that no longer exists. Declared after the state, so it goes first
// and releases the grids (and any scratch file) while they still exist.
class ActiveRunScope {
 public:
  explicit ActiveRunScope(RunState& state) { gActiveRun = &state; }
  ~ActiveRunScope() { ReleaseActiveRunAtExit(); }
  ActiveRunScope(const ActiveRunScope&) = delete;
  ActiveRunScope& operator=(const ActiveRunScope&) = delete;
};

void WriteBanner(const RunState& state) {
  WriteFreeLine(kScreenUnit, std::string(43, '='));
  WriteFreeLine(kScreenUnit, "Program " + state.programName);
  WriteFreeLine(kScreenUnit, "  compile date " + TrimRight(state.compileDate));
  WriteFreeLine(kScreenUnit, "  version " + TrimRight(state.versionText));
  WriteFreeLine(kScreenUnit, std::string(43, '-'));
}

// The work ahead, on the console and in the log, before the traces start.
// A sample cut short (by its time, or traces cut at the step cap) is said
// so, with how much of it was traced: its figures then rest on the first
// cells alone, and with cut traces they are lower bounds. The figures are
// for the tracer that will run, in its unit of work.
void ReportWorkEstimate(const TraceWorkEstimate& e) {
  if (e.method == TracerKind::Merged) {
    WriteMessage("Tracing merged states: traces that arrive alike at a cell go on as one");
    if (e.CutShort()) {
      WriteMessage("Work estimate from a sample cut short: the merged traces of " +
                   std::to_string(e.plannedCells) + " start cells did not end in time");
    }
  } else if (e.CutShort()) {
    std::string line = "Work estimate from a sample cut short: " + std::to_string(e.sampledCells) +
                       " of " + std::to_string(e.plannedCells) + " sampled start cells traced";
    if (e.cappedCells > 0) {
      line += ", " + std::to_string(e.cappedCells) + " of them cut at " +
              std::to_string(e.stepCap) + " path steps";
    }
    WriteMessage(line);
  }
  if (e.method == TracerKind::Accessors) {
    WriteMessage("Work estimate for tracing cell by cell through scratch files (memory is short)");
  }
  const std::string unit = e.workUnit;
  WriteMessage(e.capped ? "Estimated " + unit + ", at least: " : "Estimated " + unit + ": ",
               {.i8Value = static_cast<int64_t>(e.estimatedSteps)});
  WriteMessage(e.capped ? "Estimated tracing time (seconds), at least: "
                        : "Estimated tracing time (seconds): ",
               {.r4Value = static_cast<float>(e.estimatedSeconds)});
}

// Progress of a long trace, on the console only (the log keeps what the run
// did, not how long the user waited), every few seconds whatever a start
// cell costs. The path steps move also while the first start cells are
// still being traced.
constinit std::chrono::milliseconds gProgressInterval{5000};

void ReportTraceProgress(int64_t done, int64_t total, int64_t steps,
                         const TraceWorkEstimate* estimate, double elapsed) {
  std::cout << TraceProgressLine(done, total, steps, estimate, elapsed) << std::endl;
}

// A sampling pass before the traces, on the console only as the progress is.
void ReportSamplingProgress(SamplePass pass, int64_t cells, int64_t steps, double elapsed) {
  std::cout << SamplingProgressLine(pass, cells, steps, elapsed) << std::endl;
}

// Told once after the traces: where the aspect sends flow round in loops,
// the branches that came back to their own paths stopped there.
void ReportFlowLoops(int64_t loopCells) {
  if (loopCells <= 0) return;
  WriteMessage("Flow loops: at " + std::to_string(loopCells) +
               " cells a branch of a trace came back to its own path and stopped there");
  WriteMessage("  (the aspect sends flow in loops there; a loop-free aspect, such as flow");
  WriteMessage("  directions from a conditioned DEM given with INPUT ASPECT RASTER:, avoids it)");
}

// The traced totals that did not all reach an output grid held in a scratch
// file leave its status set. The post-pass's writes would clear it, and a
// half-traced raster would be written as the result: the run stops here.
void StopOnUnwrittenTotals(const R4Grid_type& accum) {
  if (accum.status == 0) return;
  const std::string file = TrimRight(accum.scratchFile());
  StopRun("Error writing the traced totals to the output grid's scratch file",
          file.empty() ? std::nullopt : std::optional<std::string>(file));
}

void TraceEveryCell(RunState& state) {
  const RunSettings& s = state.settings;
  TraceLimits limits;
  limits.duration = s.duration;
  limits.conductivity = s.conductivity;
  limits.maxDistance = s.maxDistance;
  limits.stepLength = state.stepLength;
  TraceGrids grids{&state.accum, &state.dem.aspect, &state.dem.grad};
  const TraceMode mode = s.ByTime ? TraceMode::ByTime : TraceMode::ByDistance;
  int64_t loopCells = 0;
  std::optional<TraceWorkEstimate> estimate;  // set and read on this thread alone
  const int64_t steps = RunWatched(
      [&](const TraceObserver& observer) {
        return TraceAllCells(grids, limits, mode, &observer, &loopCells);
      },
      {.estimate =
           [&](const TraceWorkEstimate& e) {
             ReportWorkEstimate(e);
             estimate = e;
           },
       .progress =
           [&](int64_t done, int64_t total, int64_t taken, double elapsed) {
             ReportTraceProgress(done, total, taken, estimate ? &*estimate : nullptr, elapsed);
           },
       .sampling = ReportSamplingProgress},
      gProgressInterval);
  if (steps < 0) StopRun("Error creating the grid of 8-byte totals");
  StopOnUnwrittenTotals(state.accum);
  ReportFlowLoops(loopCells);
}

// Cells without a flow direction get the no-flow value; with the specific
// area every other count is divided by its contour length, where that is
// positive, and capped.
void PostPass(RunState& state) {
  DEM_type& dem = state.dem;
  R4Grid_type& accum = state.accum;
  const float aspectNodata = GetNodataR4(dem.aspect);
  const bool specific = state.settings.specific;
  for (int32_t row = 1; row <= accum.nrows; ++row) {
    for (int32_t col = 1; col <= accum.ncols; ++col) {
      if (!HasFlowDirection(ExtractR4ValueColRow(dem.aspect, col, row), aspectNodata)) {
        SetR4CellColRow(accum, col, row, kNoFlowValue);
        continue;
      }
      if (!specific) continue;
      const float b = ExtractR4ValueColRow(dem.bcon, col, row);
      if (!(b > 0.0f)) continue;
      const float ratio = ExtractR4ValueColRow(accum, col, row) / b;
      SetR4CellColRow(accum, col, row, ratio < kSpecificAreaCap ? ratio : kSpecificAreaCap);
    }
  }
}

double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

}  // namespace

void SetProgressInterval(std::chrono::milliseconds interval) { gProgressInterval = interval; }

std::string CompileDateText(std::string_view buildDate) {
  const std::string text = TrimRight(buildDate);
  // "YYYY-MM-DD"
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    const int32_t year = std::atoi(text.substr(0, 4).c_str());
    const int32_t month = std::atoi(text.substr(5, 2).c_str());
    const int32_t day = std::atoi(text.substr(8, 2).c_str());
    if (year > 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31) {
      return ProvenanceDate(year, month, day);
    }
  }
  return text;
}

std::string ProvenanceDate(int32_t year, int32_t month, int32_t day) {
  const char* name = (month >= 1 && month <= 12) ? kMonthNames[month - 1] : "";
  return std::string(name) + " " + std::to_string(day) + ", " + std::to_string(year);
}

void AccumulateRun(RunState& state) {
  DEM_type& dem = state.dem;
  state.stepLength = TraceStepLengths(dem.cellsize);
  // The header's nodata is the value written where no flow direction is.
  CreateGridOptions options;
  options.gridTemplate = &dem;
  options.nodata = kNoFlowValue;
  options.initialValue = 0.0f;
  CreateGrid(state.accum, options);
  if (state.accum.status != 0) {
    StopRun("Error creating output grid");
  }
  state.accum.provenance = state.provenance;
  WriteMessage("Accumulating");
  TraceEveryCell(state);
  PostPass(state);
}

int RunProgram(const std::optional<std::string>& argument, std::istream& console) {
  RunState state;
  state.programName = build_info::kProgramName;
  state.versionText = build_info::kVersion;
  state.compileDate = CompileDateText(build_info::kCompileDate);

  GetFreeUnit();  // the unit table outlives the exit handler registered next
  const ActiveRunScope activeRun(state);
  static const bool registered = (std::atexit(ReleaseActiveRunAtExit) == 0);
  (void)registered;

  WriteBanner(state);
  DateTimeStamp({.restart = true, .dateText = &state.dateText, .stamp = &state.runStamp});
  const ClockReading today = ReadClock();
  state.provenance = {state.programName, state.versionText, state.compileDate,
                      ProvenanceDate(today.year, today.month, today.day)};

  ReadInput(state, argument, console);

  const double cpuStart = CpuSeconds();
  AccumulateRun(state);

  const RunSettings& s = state.settings;
  WritefltR4(state.accum, TrimRight(s.outputRaster), state.provenance);
  int exitStatus = state.outputFailed ? 1 : 0;
  if (state.accum.status != 0) {
    ReportRunError(kOutputWriteError);
    exitStatus = 1;
  } else {
    WriteMessage("CPU seconds: ", {.r4Value = static_cast<float>(CpuSeconds() - cpuStart)});
    DateTimeStamp({.done = true});
    // The scratch log goes only once its copy beside the output exists.
    const int32_t copied = CopyLogFile(state.runLogUnit, TrimRight(s.outputRaster) + ".log");
    if (copied != 0) exitStatus = 1;
  }
  const bool deleteLog = (exitStatus == 0);
  WriteMessage({.unit = 0});
  CloseUnit(state.runLogUnit, deleteLog);

  ReleaseActiveRunAtExit();
  FlushAllUnits();
  std::cout.flush();
  return exitStatus;
}

}  // namespace stormreach
