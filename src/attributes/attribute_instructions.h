// The channel-attribute instruction reader: turns a user's instruction file
// (global keywords, RASTER LIST, ATTRIBUTE LIST and EQUATION blocks) into the
// attribute records that become output fields, the rasters to summarise per
// reach, and whether the caller must build nodes. It computes no attribute
// values: it names and shapes fields, checks that the input files they name
// exist, and keeps the options with which they are to be computed.
//
// ReadList works on a keyword file the caller has loaded. It lives here, as a
// free function over InputFileType, because the keyword file type belongs to
// the foundation layer, which knows nothing of attribute kinds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/attribute_record.h"
#include "foundation/input_file.h"

namespace stormreach {

// The values the reader keeps between calls. The texts are blanked at the
// start of every call; the smoothing values carry over from the previous call
// (0 when the program starts) so that a file without a SMOOTHING WINDOW line
// keeps the window of the file read before it.
struct AttributeReaderSettings {
  std::string dataPath;      // PATH / DEM FILE: folder of the input rasters
  std::string demID;         // DATA ID / DEM FILE: identifier in raster names
  std::string lakeMaskFile;  // LAKE MASK: lake raster, without extension
  float smoothingWidths = 0.0f;
  int32_t smoothingPasses = 0;
};
const AttributeReaderSettings& AttributeReaderState();

// Reads the loaded instruction file `file`. On success `attributes` holds the
// records in list order (empty when none), `needNodes` (when given) is set,
// and file.status is 0. On an error the error is reported, `attributes` is
// left empty, `needNodes` untouched and file.status -1; `rasterList` keeps
// the entries read so far. A RASTER LIST block with rasters needs
// `rasterList`, which must be empty (one raster list per instruction file).
// Not reentrant: the settings are shared by all calls.
// May stop the process (exit status 1) instead of reporting: a SMOOTHING
// WINDOW value that does not read, an equation naming a field the list lacks,
// a MEAN AZIMUTH without its SIN and COS FIELD, and a DOWNSTREAM MAXIMUM
// without arguments or without BY NODE or BY REACH.
void ReadList(InputFileType& file, std::vector<AttributeType>& attributes,
              std::vector<RasterListType>* rasterList = nullptr, bool* needNodes = nullptr);

}  // namespace stormreach
