// Speed of the table files: a table of 1 million records x 10 fields (three
// 4-byte and two 8-byte integers, two 4-byte and two 8-byte reals, one
// 16-character text) written and read as dBASE III and as comma-separated
// text. Reported as records per second, beside a plain baseline measured in
// the same run: the same bytes written with one fwrite and read back with one
// fread, the floor that any format on this disk shares.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "table/data_table.h"
#include "table/table_open.h"

namespace stormreach {
namespace {

constexpr int64_t kRecords = 1000000;

AttributeType Field(std::string name, std::string type, int32_t length, int32_t decCnt) {
  AttributeType a;
  a.name = std::move(name);
  a.dataType = std::move(type);
  a.length = length;
  a.decCnt = decCnt;
  a.outFlag = a.outNode = a.outReach = true;
  return a;
}

const DataTableType& Table() {
  static const DataTableType table = [] {
    DataTableType t;
    t.numRecords = kRecords;
    t.AddField(std::vector{Field("ID", "I4", 9, 0), Field("ORDER", "I4", 6, 0),
                           Field("BASIN", "I4", 8, 0), Field("UPCELLS", "I8", 14, 0),
                           Field("NODE", "I8", 12, 0), Field("SLOPE", "R4", 10, 4),
                           Field("AREA", "R4", 12, 3), Field("LENGTH", "R8", 16, 6),
                           Field("ELEV", "R8", 14, 5), Field("NAME", "C ", 16, 0)});
    for (int64_t r = 0; r < kRecords; ++r) {
      const auto k = static_cast<size_t>(r);
      t.fields[0].I4[k] = static_cast<int32_t>(r + 1);
      t.fields[1].I4[k] = static_cast<int32_t>(r % 7);
      t.fields[2].I4[k] = static_cast<int32_t>(r / 1000);
      t.fields[3].I8[k] = r * 1237;
      t.fields[4].I8[k] = r * 3 + 1;
      t.fields[5].R4[k] = static_cast<float>(r % 1000) * 0.0137f;
      t.fields[6].R4[k] = static_cast<float>(r % 5000) * 2.25f;
      t.fields[7].R8[k] = static_cast<double>(r) * 0.731;
      t.fields[8].R8[k] = 1200.0 + static_cast<double>(r % 9000) * 0.113;
      t.fields[9].chars[k] = "reach " + std::to_string(r);
    }
    return t;
  }();
  return table;
}

std::string Path(const char* name) { return bench::BenchFolder() + "/" + name; }

void Rate(benchmark::State& state) {
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(kRecords), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WriteDbf(benchmark::State& state) {
  DataTableType t = Table();
  for (auto _ : state) {
    t.writeDBFfile(Path("bench"));
    if (t.status != 0) state.SkipWithError("write failed");
  }
  Rate(state);
}

void BM_ReadDbf(benchmark::State& state) {
  DataTableType w = Table();
  w.writeDBFfile(Path("read"));
  for (auto _ : state) {
    DataTableType t;
    NewDataTable(t, {.fileName = Path("read.dbf")});
    if (t.status != 0 || t.numRecords != kRecords) state.SkipWithError("read failed");
  }
  Rate(state);
}

void BM_WriteCsv(benchmark::State& state) {
  DataTableType t = Table();
  for (auto _ : state) {
    t.SaveCSV(Path("bench.csv"));
    if (t.status != 0) state.SkipWithError("write failed");
  }
  Rate(state);
}

void BM_ReadCsv(benchmark::State& state) {
  DataTableType w = Table();
  w.SaveCSV(Path("read.csv"));
  for (auto _ : state) {
    DataTableType t;
    NewDataTable(t, {.fileName = Path("read.csv")});
    if (t.status != 0 || t.numRecords != kRecords) state.SkipWithError("read failed");
  }
  Rate(state);
}

// Baseline: the dBASE file's bytes through one fwrite and one fread.
void BM_BaselineRawBytes(benchmark::State& state) {
  DataTableType w = Table();
  w.writeDBFfile(Path("raw"));
  std::vector<char> bytes;
  {
    FILE* f = std::fopen(Path("raw.dbf").c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("read");
    std::fclose(f);
  }
  for (auto _ : state) {
    FILE* f = std::fopen(Path("copy.dbf").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    f = std::fopen(Path("copy.dbf").c_str(), "rb");
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) state.SkipWithError("read");
    std::fclose(f);
  }
  Rate(state);
}

BENCHMARK(BM_WriteDbf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadDbf)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadCsv)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BaselineRawBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace stormreach
