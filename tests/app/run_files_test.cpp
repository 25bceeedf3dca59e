// Targets the run may not write, seen as a user without privileges sees
// them (root may write a read-only file): a read-only file in the place of
// an output or a log copy, and a folder closed to the user, each refused with
// the file and the reason before any work.
#include "app/run_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_fixtures.h"
#include "foundation/unprivileged_scope.h"

namespace stormreach {
namespace {

using app_test::TempFolder;
using app_test::WriteText;
using test_support::UnprivilegedScope;

namespace fs = std::filesystem;

TEST(RunFiles, ReadOnlyTargetsAndClosedFoldersAreRefused) {
  struct Case {
    const char* what;
    std::string readOnly;  // made read-only (a file, or a folder when it ends in "/")
    std::string outputRaster;
    std::string text, fileName, detail;
  };
  const Case cases[] = {
      {"read-only log copy", "out.log", "out", kOutputWriteError, "out.log", "File <dir>/out.log: Permission denied"},
      {"read-only output header", "out.hdr", "out", kOutputWriteError, "out", "File <dir>/out.hdr: Permission denied"},
      {"read-only gradient body", "grad_10_fix.flt", "out", kGradientWriteError, "grad_10_fix",
       "File <dir>/grad_10_fix.flt: Permission denied"},
      {"read-only gradient log copy", "grad_10_fix.log", "out", kGradientWriteError, "grad_10_fix.log",
       "File <dir>/grad_10_fix.log: Permission denied"},
      {"closed output folder", "locked/", "locked/out", kOutputWriteError, "locked/out",
       "Folder <dir>/locked: Permission denied"},
      {"nothing in the way", "", "out", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    fs::permissions(dir.path(), fs::perms::all);  // open to the unprivileged user
    const auto at = [&dir](std::string text) {
      for (size_t p = text.find("<dir>"); p != std::string::npos; p = text.find("<dir>")) {
        text.replace(p, 5, dir.path());
      }
      return text;
    };
    RunState state;
    RunSettings& s = state.settings;
    s.inputFile = dir / "run.txt";
    s.outputRaster = dir / c.outputRaster;
    s.logFileName = dir / "run.log";
    s.ByTime = s.writeGrad = true;
    state.dem.demFile = dir / "elev_fix";
    state.dem.path = dir.path() + "/";
    state.dem.dataID = "fix";
    state.dem.len_scale = 10.0;
    if (!c.readOnly.empty() && c.readOnly.back() == '/') {
      fs::create_directory(dir / c.readOnly);
      fs::permissions(dir / c.readOnly, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                            fs::perms::others_exec);
    } else if (!c.readOnly.empty()) {
      WriteText(dir / c.readOnly, "earlier");
      fs::permissions(dir / c.readOnly, fs::perms::owner_read | fs::perms::others_read);
    }
    std::optional<RunFileRefusal> refusal;
    {
      UnprivilegedScope unprivileged;
      refusal = RunFilesRefusal(state);
    }
    if (c.text.empty()) {
      EXPECT_FALSE(refusal.has_value()) << refusal->text << "\n" << refusal->detail;
      continue;
    }
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->text, c.text);
    EXPECT_EQ(refusal->fileName, dir / c.fileName);
    EXPECT_EQ(refusal->detail, at(c.detail));
  }
}

}  // namespace
}  // namespace stormreach
