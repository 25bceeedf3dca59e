// libFuzzer targets of the table readers: the dBASE header and record reader
// (FUZZ_DBF) and the comma-separated reader (FUZZ_CSV), fed any bytes. A
// broken file must give a report and a status, never a crash or a read out of
// bounds. A dBASE table that reads is written again and read back: a table
// the writer accepts must read back with as many fields and records (aborting
// otherwise), whatever types its fields have.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "table/data_table.h"
#include "table/table_open.h"

namespace {

std::string& OutBase() {
  static std::string base;
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Reports go to the console; thousands of them a second only slow the run.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
#if defined(FUZZ_DBF)
  std::string folder = "/tmp/stormreach_fuzz_dbf_XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return 1;
  OutBase() = folder + "/table";
  std::atexit([] {
    std::remove((OutBase() + ".dbf").c_str());
    rmdir(OutBase().substr(0, OutBase().rfind('/')).c_str());
  });
#endif
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  stormreach::DataTableType table;
#if defined(FUZZ_DBF)
  stormreach::ReadDbfImage(table, std::vector<uint8_t>(data, data + size), "fuzz.dbf");
  if (table.status != 0) return 0;
  table.writeDBFfile(OutBase(), {.allFields = true});
  if (table.status != 0) return 0;  // refused with a report (a field too wide, say)
  stormreach::DataTableType back;
  stormreach::NewDataTable(back, {.fileName = OutBase() + ".dbf"});
  if (back.status != 0 || back.NumFields() != table.NumFields() || back.NumRecords() != table.NumRecords()) {
    std::abort();
  }
#else
  stormreach::ReadCsvText(table, std::string_view(reinterpret_cast<const char*>(data), size),
                          "fuzz.csv");
#endif
  return 0;
}
