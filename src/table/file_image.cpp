/*
 * Writes a memory buffer to disk through a staged temporary: WriteFileImage owns its stage and
 * commits at once, while StageFileImage leaves the commit to its caller, and both report through
 * one ImageWrite.
 */
#include "table/file_image.h"

#include "foundation/files.h"
#include "foundation/units.h"

namespace stormreach {

ImageWrite WriteFileImage(const std::string& path, const void* data, int64_t size,
                          int64_t blockBytes) {
  StagedFiles staged;  // an uncommitted temporary is removed when it ends
  ImageWrite result = StageFileImage(path, data, size, blockBytes, staged);
  if (result.openError == 0 && result.writeError == 0) result.writeError = staged.Commit();
  return result;
}

ImageWrite StageFileImage(const std::string& path, const void* data, int64_t size,
                          int64_t blockBytes, StagedFiles& staged) {
  ImageWrite result;
  const std::string temporary = staged.Stage(path, &result.openError);
  result.unit = GetFreeUnit();
  if (result.openError != 0) return result;
  result.openError = OpenDirectUnit(result.unit, temporary, 1, FileStatus::Replace, FileAction::Write);
  if (result.openError != 0) return result;
  const auto* bytes = static_cast<const char*>(data);
  // With no usable block size the whole image is one block; for size 0 the loop is skipped and no
  // bytes are written.
  if (blockBytes < 1) blockBytes = size > 0 ? size : 1;
  for (int64_t at = 0; at < size && result.writeError == 0; at += blockBytes) {
    const int64_t n = size - at < blockBytes ? size - at : blockBytes;
    result.writeError = WriteBytes(result.unit, at, bytes + at, n);
  }
  const int closeError = CloseUnit(result.unit, result.writeError != 0);
  // The first failure is kept: a close error counts only when the writes succeeded.
  if (result.writeError == 0) result.writeError = closeError;
  return result;
}

}  // namespace stormreach
