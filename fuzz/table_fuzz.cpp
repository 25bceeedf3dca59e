// libFuzzer targets of the table readers: the dBASE header and record reader
// (FUZZ_DBF) and the comma-separated reader (FUZZ_CSV), fed any bytes. A
// broken file must give a report and a status, never a crash or a read out of
// bounds.
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "table/data_table.h"
#include "table/table_open.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Reports go to the console; thousands of them a second only slow the run.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  stormreach::DataTableType table;
#if defined(FUZZ_DBF)
  stormreach::ReadDbfImage(table, std::vector<uint8_t>(data, data + size), "fuzz.dbf");
#else
  stormreach::ReadCsvText(table, std::string_view(reinterpret_cast<const char*>(data), size),
                          "fuzz.csv");
#endif
  return 0;
}
