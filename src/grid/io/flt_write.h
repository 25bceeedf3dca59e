// Writing any typed grid as a .flt raster: a body of 4-byte reals, least
// significant byte first, top row first, then its .hdr (and .prj).
// fileName is given without extension. Each writer leaves grid.status 0 when
// body and header were written, -1 otherwise (the failure reported).
#pragma once

#include <optional>
#include <string_view>

#include "foundation/messages.h"
#include "grid/grid.h"

namespace stormreach {

void WritefltR4(R4Grid_type& grid, std::string_view fileName,
                const std::optional<ProvenanceRecord>& provenance = std::nullopt);
void WritefltR8(R8Grid_type& grid, std::string_view fileName,
                const std::optional<ProvenanceRecord>& provenance = std::nullopt);
void WritefltI8(I8Grid_type& grid, std::string_view fileName,
                const std::optional<ProvenanceRecord>& provenance = std::nullopt);
void WritefltI4(I4Grid_type& grid, std::string_view fileName,
                const std::optional<ProvenanceRecord>& provenance = std::nullopt);
void WritefltI2(I2Grid_type& grid, std::string_view fileName,
                const std::optional<ProvenanceRecord>& provenance = std::nullopt);
// A 1-byte grid without values is refused silently (status -1).
void WritefltI1(I1Grid_type& grid, std::string_view fileName,
                const std::optional<ProvenanceRecord>& provenance = std::nullopt);

// The common name of the family, for any of the six grid classes.
template <class T>
void Writeflt(TypedGrid<T>& grid, std::string_view fileName,
              const std::optional<ProvenanceRecord>& provenance = std::nullopt);

// Writes a grid of any of the six classes through its writer; reports go into
// `record` ("Unrecognized grid type" for any other class, "Writeflt failed").
void WriteGridflt(Grid_header& grid, std::string_view fileName, ErrorRecord& record);

}  // namespace stormreach
