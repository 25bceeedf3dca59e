// The scratch folder and the scratch-file opener. Grids kept on disk live in
// direct-access files "Scratch<n>" in one folder, which the program sets
// once (the folder is tested by creating and deleting a file there).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace stormreach {

inline constexpr size_t kScratchPathLength = 120;  // longest folder accepted

struct OpenBinaryScratchFileOptions {
  int32_t* unit = nullptr;          // out: unit of the new scratch file, -1 on failure
  std::string* fileName = nullptr;  // out: full name of the new scratch file
  std::optional<int64_t> recordLength{};      // record length in bytes; needed with `unit`
  std::optional<std::string> scratchPath{};   // sets (and tests) the scratch folder
};
// status: 0 on success, the errno of a failed open, -1 when no folder is set
// (or a folder is refused as too long).
void OpenBinaryScratchFile(int32_t& status, const OpenBinaryScratchFileOptions& options = {});

std::string ScratchPath();  // the accepted folder, as stored
bool ScratchPathIsSet();    // whether a folder has passed the creation test
void ForgetScratchPath();   // back to the start-of-run state (no folder)

}  // namespace stormreach
