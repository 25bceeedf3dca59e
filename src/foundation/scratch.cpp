#include "foundation/scratch.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "foundation/messages.h"
#include "foundation/text.h"
#include "foundation/units.h"

namespace stormreach {
namespace {

constexpr const char* kCalledFrom = "OpenBinaryScratchFile in Utilities";
constexpr int kLargestNumber = 9999;  // scratch and test names carry at most four digits

struct ScratchState {
  std::string path;  // used exactly as stored: it must end with "/"
  bool pathSet = false;
};
ScratchState gScratch;

// Creates a file exclusively under the first free name `stem`, `stem`1,
// `stem`2, ... (or `stem`0, `stem`1, ... when `numberFirst`), so that no
// existing file is ever replaced. Returns 0 or the errno of the failed open;
// `name` is the last name tried.
int CreateExclusively(int32_t unit, const std::string& stem, bool numberFirst, int64_t recordBytes,
                      std::string& name) {
  int error = EEXIST;
  for (int n = numberFirst ? 0 : -1; n <= kLargestNumber && error == EEXIST; ++n) {
    name = n < 0 ? stem : stem + std::to_string(n);
    error = OpenDirectUnit(unit, name, recordBytes, FileStatus::New, FileAction::ReadWrite);
  }
  return error;
}

// Tests that files can be created in `folder` (creating and deleting a file
// there) and makes it the scratch folder. Returns 0 or the errno of the
// failed creation; a refused folder leaves the accepted one in place.
int SetScratchFolder(const std::string& folder) {
  if (folder.size() > kScratchPathLength) {
    Report({.calledFrom = kCalledFrom,
            .custom1 = "ScratchPath longer than 120 characters: " + folder});
    return -1;
  }
  const int32_t unit = GetFreeUnit();
  std::string testName;
  int error = CreateExclusively(unit, folder + "testscratchfile", false, 1, testName);
  if (error != 0) {
    const bool denied = error == EACCES || error == EPERM || error == EROFS;
    Report({.calledFrom = kCalledFrom,
            .custom1 =
                (denied ? "Access denied to ScratchPath " : "ScratchPath not found: ") + folder});
    return error;
  }
  CloseUnit(unit, true);  // only the file created here is deleted
  gScratch.path = folder;
  gScratch.pathSet = true;
  return 0;
}

bool NameTaken(const std::string& name) {
  struct stat info;
  return ::stat(name.c_str(), &info) == 0;
}

// The name "Scratch<n>" with the smallest n for which nothing exists.
std::string FirstFreeScratchName() {
  std::string name;
  for (int n = 0; n <= kLargestNumber; ++n) {
    name = gScratch.path + "Scratch" + std::to_string(n);
    if (!NameTaken(name)) break;
  }
  return name;
}

}  // namespace

void OpenBinaryScratchFile(int32_t& status, const OpenBinaryScratchFileOptions& options) {
  if (options.scratchPath) {
    status = SetScratchFolder(Trim(*options.scratchPath));
    if (status != 0 || options.unit == nullptr) return;
  }
  if (!gScratch.pathSet) {
    Report({.calledFrom = kCalledFrom, .custom1 = "Scratch-file path has not been initialized"});
    status = -1;
    if (options.unit != nullptr) *options.unit = -1;
    return;
  }
  std::string name;
  if (options.unit == nullptr) {
    name = FirstFreeScratchName();
    status = 0;
  } else {
    // Created exclusively: a file that appears under the chosen name (another
    // run sharing the folder) moves us on to the next number, never over it.
    const int32_t unit = GetFreeUnit();
    status = CreateExclusively(unit, gScratch.path + "Scratch", true,
                               options.recordLength.value_or(0), name);
    if (status != 0) {
      Report({.code = 2,
              .calledFrom = kCalledFrom,
              .fileName = name,
              .printNow = true,
              .discard = true});
      *options.unit = -1;
      return;
    }
    *options.unit = unit;
  }
  if (options.fileName != nullptr) *options.fileName = name;
}

std::string ScratchPath() { return gScratch.path; }

bool ScratchPathIsSet() { return gScratch.pathSet; }

void ForgetScratchPath() {
  gScratch.path.clear();
  gScratch.pathSet = false;
}

}  // namespace stormreach
