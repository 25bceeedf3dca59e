// Readers that fill a DEM from the keywords of an input file ("PATH",
// "DEM ID", "DEM FILE", "REFERENCE PATH", "REFERENCE ID", "REFERENCE DEM",
// "DEM UNITS", and for GetDEM also "DEMID", "DATA ID"/"DATAID",
// "REFERENCE DEM FILE", "DEMunits"). Both complete the missing location texts
// (names are joined from the folder text as given), read the DEM's header,
// convert a header in feet to metres, print a summary and set nodata to -9999.
#pragma once

#include <istream>
#include <optional>
#include <string>

#include "dem/dem_type.h"
#include "foundation/messages.h"

namespace stormreach {

struct GetInputOptions {
  std::optional<std::string> fileName{};  // absent: asked for on the console
  std::istream* console = nullptr;        // where the name is read (null: standard input)
};

// Fills `dem` from the input file; reports go into the caller's record and
// are printed at once. dem.status 0 after a complete read, -1 after a
// reported failure. An input file that cannot be loaded, or one that names
// no DEM file, stops the program.
void GetInput(DEM_type& dem, ErrorRecord& record, const GetInputOptions& options = {});

// A new DEM from the input file; status 0 after a complete read, -1 (with the
// fields read so far) after a reported failure. Values are free-format items:
// one holding a blank must be quoted.
// May stop the process (exit status 1): when the input file cannot be loaded.
DEM_type GetDEM(const std::string& inputFileName);

}  // namespace stormreach
