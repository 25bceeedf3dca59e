// Writing a file assembled in memory. It goes to a temporary name in the
// target's folder and is renamed into place when complete, so a failed write
// never leaves a truncated file nor destroys an earlier one; an earlier file
// that may not be written, or a folder in the target's place, is refused
// (StagedFiles::Stage).
#pragma once

#include <cstdint>
#include <string>

namespace stormreach {

class StagedFiles;

struct ImageWrite {
  int openError = 0;   // errno of a failed open or a refused target (nothing written)
  int writeError = 0;  // errno of a failed write, close or rename
  int32_t unit = 0;
};

// Writes `size` bytes, in blocks of `blockBytes` (the last block may be
// shorter when size is not a multiple).
ImageWrite WriteFileImage(const std::string& path, const void* data, int64_t size,
                          int64_t blockBytes);

// The same, written under a temporary name staged in `staged`: the file
// replaces `path` only when the caller commits `staged`, together with the
// other files of the same output.
ImageWrite StageFileImage(const std::string& path, const void* data, int64_t size,
                          int64_t blockBytes, StagedFiles& staged);

}  // namespace stormreach
