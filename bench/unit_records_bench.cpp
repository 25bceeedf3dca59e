// Cost of the file-unit table on the paths grids on disk take: one record
// read or written by number on a direct unit, for 4-byte cell records and
// for 16 KB row records (4096 reals), and the table lookup every unit call
// makes. The files live in a fresh folder under /tmp (page cache, so the
// figures are the per-call overhead, not the disk).
#include <benchmark/benchmark.h>

#include "bench_support.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/units.h"

namespace {

using namespace stormreach;

constexpr int64_t kCellBytes = 4;
constexpr int64_t kCellRecords = 1 << 20;  // 4 MB of cells
constexpr int64_t kRowBytes = 16 * 1024;
constexpr int64_t kRowRecords = 256;  // 4 MB of rows

const std::string& Folder() { return bench::BenchFolder(); }

// A direct unit of `records` records of `recordBytes` bytes, every record
// written once so that reads find data.
int32_t OpenFilledUnit(const std::string& name, int64_t recordBytes, int64_t records) {
  const int32_t unit = GetFreeUnit();
  if (OpenDirectUnit(unit, Folder() + "/" + name, recordBytes, FileStatus::Replace,
                     FileAction::ReadWrite) != 0) {
    return -1;
  }
  std::vector<char> record(static_cast<size_t>(recordBytes), 1);
  for (int64_t r = 1; r <= records; ++r) {
    if (WriteRecord(unit, r, record.data()) != 0) return -1;
  }
  return unit;
}

// Visits the records in a fixed scattered order (a stride prime to the
// count), as cell access over a grid does.
int64_t NextRecord(int64_t record, int64_t records) { return (record - 1 + 7919) % records + 1; }

void RecordTransfer(benchmark::State& state, int64_t recordBytes, int64_t records, bool write) {
  const int32_t unit = OpenFilledUnit(write ? "write.bin" : "read.bin", recordBytes, records);
  if (unit < 0) {
    state.SkipWithError("cannot open the direct unit");
    return;
  }
  std::vector<char> buffer(static_cast<size_t>(recordBytes), 2);
  int64_t record = 1;
  for (auto _ : state) {
    const int rc = write ? WriteRecord(unit, record, buffer.data())
                         : ReadRecord(unit, record, buffer.data());
    if (rc != 0) {
      state.SkipWithError("record transfer failed");
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
    record = NextRecord(record, records);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * recordBytes);
  CloseUnit(unit, true);
}

void BM_ReadRecordCell(benchmark::State& state) {
  RecordTransfer(state, kCellBytes, kCellRecords, false);
}
void BM_WriteRecordCell(benchmark::State& state) {
  RecordTransfer(state, kCellBytes, kCellRecords, true);
}
void BM_ReadRecordRow16K(benchmark::State& state) {
  RecordTransfer(state, kRowBytes, kRowRecords, false);
}
void BM_WriteRecordRow16K(benchmark::State& state) {
  RecordTransfer(state, kRowBytes, kRowRecords, true);
}
BENCHMARK(BM_ReadRecordCell);
BENCHMARK(BM_WriteRecordCell);
BENCHMARK(BM_ReadRecordRow16K);
BENCHMARK(BM_WriteRecordRow16K);

// The table lookup alone, with state.range(0) units open: asking whether a
// unit is open and reading its record length (what every record call does
// before its system call), and finding the first free unit.
void BM_UnitLookup(benchmark::State& state) {
  std::vector<int32_t> units;
  for (int64_t i = 0; i < state.range(0); ++i) {
    const int32_t unit = GetFreeUnit();
    if (OpenDirectUnit(unit, Folder() + "/lookup" + std::to_string(i), 4, FileStatus::Replace,
                       FileAction::ReadWrite) != 0) {
      state.SkipWithError("cannot open the direct units");
      break;
    }
    units.push_back(unit);
  }
  size_t next = 0;
  for (auto _ : state) {
    if (units.empty()) break;
    const int32_t unit = units[next];
    benchmark::DoNotOptimize(IsUnitOpen(unit));
    benchmark::DoNotOptimize(RecordLength(unit));
    next = next + 1 == units.size() ? 0 : next + 1;
  }
  state.SetItemsProcessed(state.iterations());
  for (const int32_t unit : units) CloseUnit(unit, true);
}
BENCHMARK(BM_UnitLookup)->Arg(1)->Arg(16)->Arg(256);

void BM_GetFreeUnit(benchmark::State& state) {
  std::vector<int32_t> units;
  for (int64_t i = 0; i < state.range(0); ++i) {
    const int32_t unit = GetFreeUnit();
    if (OpenDirectUnit(unit, Folder() + "/free" + std::to_string(i), 4, FileStatus::Replace,
                       FileAction::ReadWrite) != 0) {
      state.SkipWithError("cannot open the direct units");
      break;
    }
    units.push_back(unit);
  }
  for (auto _ : state) benchmark::DoNotOptimize(GetFreeUnit());
  state.SetItemsProcessed(state.iterations());
  for (const int32_t unit : units) CloseUnit(unit, true);
}
BENCHMARK(BM_GetFreeUnit)->Arg(0)->Arg(16)->Arg(256);

}  // namespace
