// libFuzzer target of the channel-attribute instruction reader: the bytes
// are an instruction file, loaded as a keyword file and read with a raster
// list and the node flag. Any file must end in a report and a status, or in
// one of the reader's deliberate fatal stops; never in a crash, an overflow
// or an allocation sized by a number from the file.
#include <cstdint>
#include <string>
#include <vector>

#include "attributes/attribute_instructions.h"
#include "foundation/input_file.h"
#include "keyword_fuzz_support.h"

namespace {

using keyword_fuzz::WriteText;

// Files the instructions may name: rasters, shapefiles and an index-curve file.
void MakeNamedFiles() {
  for (const char* base : {"precip", "landuse", "elev_d1", "lakes"}) {
    WriteText(std::string(base) + ".flt", "");
    WriteText(std::string(base) + ".hdr", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 10\n");
  }
  for (const char* base : {"roads", "trees", "basin"}) {
    for (const char* ext : {".shp", ".shx", ".dbf"}) WriteText(std::string(base) + ext, "");
  }
  WriteText("curves.txt", "CURVE: GRADIENT\n0, 1\n0.1, 0.5\nEND CURVE:\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!keyword_fuzz::EnterScratchFolder("/tmp/stormreach_fuzz_attributes_XXXXXX")) return 1;
  MakeNamedFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace stormreach;
  keyword_fuzz::WriteBytes("instructions.txt", data, size);
  InputFileType file = NewInputFile("instructions.txt");
  if (file.status != 0) return 0;
  std::vector<AttributeType> attributes;
  std::vector<RasterListType> rasters;
  bool needNodes = false;
  keyword_fuzz::RunReader([&] { ReadList(file, attributes, &rasters, &needNodes); });
  file.Close(false);
  return 0;
}
